ƒ	INCL	"c.inc"
	DB X
	END
