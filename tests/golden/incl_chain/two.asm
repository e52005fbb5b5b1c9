MID:	DB	2
	INCL	'three.asm'
	DW	DEEP
