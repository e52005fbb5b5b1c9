	NOP
	INCL	"d.asm"	; one too many
