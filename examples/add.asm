	TITLE	'ADD -- a first program: add two numbers'
;
; Adds the byte at 2050H to the byte at 2051H, and stores the sum at
; 2052H and the carry (0 or 1) at 2053H. The sum is also left in A.
; Put the numbers in memory and look at the result:
;
;	morvik-run --poke=2050H=5,7 --regs --dump=2050H-2053H add.asm
;
	ORG	2000H
START:	LXI	H,2050H		; HL points at the first number
	MVI	C,0		; C: the carry, 0 until there is one
	MOV	A,M		; A = the first number
	INX	H
	ADD	M		; A = A + the second number, CY set on a carry out
	JNC	SAVE
	INR	C		; there was a carry
SAVE:	INX	H
	MOV	M,A		; 2052H: the sum
	INX	H
	MOV	M,C		; 2053H: the carry
	HLT
	END	START
