*****************************************************
* A comment block in the style of CP/M sources:      *
* a "*" in the first column, quotes ' and ! allowed  *
*****************************************************
	ORG	100H
START:LXI	H,BUF
NEXT:MOV	A,M
	ORA	A
	JZ	DONE
	INX	H
	JMP	NEXT	; a comment after a jump
DONE:	RET
BUF:	DB	'AB',0
*	IF 1 is no directive here
FINISH:	END	START
