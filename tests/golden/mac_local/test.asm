; LOCAL: fresh names in each expansion, listed in the symbol table
	ORG	200H
DELAY	MACRO	N
	LOCAL	LOOP,OUT
	;; no line for this comment
	MVI	B,N
LOOP:	DCR	B
	JZ	OUT
	JMP	LOOP
OUT:
	ENDM
	DELAY	3
	DELAY	4
	REPT	2
	LOCAL	AGAIN
AGAIN:	JMP	AGAIN
	ENDM
	END
