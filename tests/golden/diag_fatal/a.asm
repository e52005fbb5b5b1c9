A	EQU	1
	INCL	"b.asm"
