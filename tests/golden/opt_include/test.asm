; INCL: as written, the including file's folder, then each -I folder
	INCL	'sub/one.inc'
	INCL	'two.inc'
	INCL	'three.inc'
	INCL	'/nonexistent/two.inc'
	INCL	'none.inc'
	END
