	FOO
	INCL	"inc/last.asm"
	END
