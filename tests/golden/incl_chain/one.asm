ONE:	DB	1
	INCL	'two.asm'
	DB	TOP
