	INCL	'defs.inc'
	END
