	TITLE	'through the console'
	PRINT	'in order'
	NOP
	END
