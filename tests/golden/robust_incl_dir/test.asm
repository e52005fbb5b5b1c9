	INCL	'sub'	; a folder, not a file
	NOP
	END
