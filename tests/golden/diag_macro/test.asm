; -e names the body line and the call of each expansion
LOAD	MACRO	R,V
	MVI	R,V
	DB	ZZ
	ENDM
	NOP
	LOAD	A,300H
OUTER	MACRO
	LOAD	B,1
	ENDM
	OUTER
	INCL	'inc.asm'
	REPT	2
	DB	1,,
	ENDM
	END
