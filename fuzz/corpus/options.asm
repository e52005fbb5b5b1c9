Œ	INCL	"c.inc"
	DB X
	END
