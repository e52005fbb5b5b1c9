	NOP
	INCL	'b.asm'
