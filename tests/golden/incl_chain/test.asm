; include chain three deep
	LXI	H,DEEP
TOP:	INCL	'one.asm'
	JMP	MID
	INCL	'tail.asm' ! DB	0EEH
	INCL	'none.asm'
	INCL	DEFS
	INCL	TOP
	END
