	NOP
	INCL	'inc.asm'
	NOP
	END
