	INCL	"c.asm"
