	INCL	'c.asm'
