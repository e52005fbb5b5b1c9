; parameters, <> and string arguments, & joins, %, missing and extra blanks
	ORG	100H
LOAD	MACRO	REG,VAL
	MVI	REG,VAL		; REG and VAL are replaced, not in this comment
	ENDM
	LOAD	A,1
	LOAD	  B ,  2
	LOAD	C,<'x'>
	LOAD	D,'y'
	LOAD	E
TABLE:	MACRO	ITEMS
	DB	ITEMS
	ENDM
	TABLE	<1, 2, 3>
	TABLE	'a,b'
	TABLE	<'<>', 4>
JOIN	MACRO	N,SUF
L&N&SUF:	DB	N
	JMP	L&N&SUF
	DB	'N&N'
	DB	'N',"SUF&"
	ENDM
	JOIN	3,X
	JOIN	10
CNT	SET	7
	LOAD	H,%CNT*2+1
	LOAD	L,%0FFH
HEX	MACRO	V
	DB	10H,V&H
	ENDM
	HEX	2
	END
