; -e in included files: the chain is shown once for each inclusion
	INCL	"inc/defs.asm"
	MVI	A,BAUD
	INCL	"inc/defs.asm"
	END
