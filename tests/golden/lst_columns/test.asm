; listing columns: address, bytes, continuation lines

START:
	NOP
	MVI	A,12H
	JMP	START
	DB	1,2,3,4
	DB	1,2,3,4,5
	DB	1,2,3,4,5,6,7,8
	DB	1,2,3,4,5,6,7,8,9
	DB	9,8,7,6,5,4,3,2,300
	DW	1234H,0ABCDH,7
   
	FOO	1,2
X:	12
	NOP	A
	ORG	0FFFCH
	DB	'ABCDEFGHI'
	END
