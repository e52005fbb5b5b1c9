	INCL	'missing.asm'
	NOP
