	NOP
	INCL	'test.asm'
	END
