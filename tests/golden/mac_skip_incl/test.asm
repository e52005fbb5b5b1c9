; expansions in skipped IF blocks and in INCL files
	ORG	500H
	INCL	'defs.inc'
	IF	0
	EMIT	1		; not expanded, no error
BAD	MACRO
	IF	1
	ENDM
	REPT	2
	ENDIF
	ENDM
	ELSE
	EMIT	2
	ENDIF
	IF	1
	EMIT	3
	ELSE
	EMIT	4
	ENDIF
	BAD
	USE
	END
