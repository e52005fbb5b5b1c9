	NOP
	INCL	'a.asm'
	END
