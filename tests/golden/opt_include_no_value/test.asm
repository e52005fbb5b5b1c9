	INCL	'x.inc'
	END
