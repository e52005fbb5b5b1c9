; a fatal error met in a statement, three files deep
	INCL	"a.asm"
	END
