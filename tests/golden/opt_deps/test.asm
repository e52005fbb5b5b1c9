	INCL	'a b.inc'
	INCL	'$x#.inc'
	INCL	'a b.inc'
	INCL	'none.inc'
	END
