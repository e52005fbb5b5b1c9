	TITLE	'SIEVE -- CPU-bound benchmark for the simulator'
;
; The classic sieve of Eratosthenes over 8190 odd numbers, run PASSES
; times; prints the number of primes it found (1899, 076BH) through
; CP/M's BDOS and ends with a warm boot. Runs on both models: 8080 instructions only.
;
SIZE	EQU	8190
PASSES	EQU	1000
BDOS	EQU	0005H

	ORG	0100H
START:	LXI	SP,STACK
	LXI	H,PASSES
	SHLD	LEFT
AGAIN:	LXI	H,FLAGS		; every flag to 1
	LXI	B,SIZE+1
FILL:	MVI	M,1
	INX	H
	DCX	B
	MOV	A,B
	ORA	C
	JNZ	FILL
	LXI	H,0
	SHLD	COUNT
	LXI	B,0		; BC = i
SCAN:	LXI	H,FLAGS
	DAD	B
	MOV	A,M
	ORA	A
	JZ	NEXT
	MOV	H,B		; DE = prime = i + i + 3
	MOV	L,C
	DAD	H
	INX	H
	INX	H
	INX	H
	XCHG
	MOV	H,B		; HL = k = i + prime
	MOV	L,C
	DAD	D
CROSS:	MOV	A,L		; k > SIZE: done with this prime
	SUI	LOW (SIZE+1)
	MOV	A,H
	SBI	HIGH (SIZE+1)
	JNC	FOUND
	PUSH	H
	LXI	B,FLAGS
	DAD	B
	MVI	M,0
	POP	H
	DAD	D
	JMP	CROSS
FOUND:	LHLD	COUNT
	INX	H
	SHLD	COUNT
	XCHG			; BC = i again: (prime - 3) / 2
	DCX	H
	DCX	H
	DCX	H
	MOV	A,H
	ORA	A
	RAR
	MOV	B,A
	MOV	A,L
	RAR
	MOV	C,A
NEXT:	INX	B
	MOV	A,C
	SUI	LOW (SIZE+1)
	MOV	A,B
	SBI	HIGH (SIZE+1)
	JC	SCAN
	LHLD	LEFT
	DCX	H
	SHLD	LEFT
	MOV	A,H
	ORA	L
	JNZ	AGAIN

	LXI	H,COUNT+1	; the count in hex, high byte first
	CALL	HEX2
	DCX	H
	CALL	HEX2
	LXI	D,CRLF
	MVI	C,9
	CALL	BDOS
	JMP	0		; warm boot ends the run

; HEX2: print the byte at HL as two hex digits.
HEX2:	MOV	A,M
	RRC
	RRC
	RRC
	RRC
	CALL	HEX1
	MOV	A,M
HEX1:	ANI	0FH
	ADI	90H		; 0-9 to '0'-'9', 10-15 to 'A'-'F'
	DAA
	ACI	40H
	DAA
	PUSH	H
	MOV	E,A
	MVI	C,2
	CALL	BDOS
	POP	H
	RET

CRLF:	DB	' primes', 0DH, 0AH, '$'
LEFT:	DS	2
COUNT:	DS	2
	DS	64
STACK:
FLAGS:	DS	SIZE+1
	END	START
