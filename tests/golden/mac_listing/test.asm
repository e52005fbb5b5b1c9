	TITLE	'expansion lines page like others'
	PAGE	12
QUIET	MACRO	V
	LIST	OFF
	DB	V
	LIST	ON
	DB	V+1
	ENDM
	QUIET	1
	REPT	4
	DB	'abcde'
	ENDM
	QUIET	5
	END
