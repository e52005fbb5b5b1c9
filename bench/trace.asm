	TITLE	'TRACE -- a CPU-bound loop for the trace benchmark'
;
; Sums the 65536 bytes of memory into DE twice over, then halts: about
; 1.1 million instructions of moves, adds, jumps and a 16-bit count.
;
	ORG	0
START:	MVI	B,2		; passes
	LXI	D,0		; DE: the sum
PASS:	LXI	H,0		; HL walks through memory
LOOP:	MOV	A,E
	ADD	M
	MOV	E,A
	JNC	NOCY
	INR	D		; the carry into the high byte
NOCY:	INX	H
	MOV	A,H
	ORA	L
	JNZ	LOOP		; until HL wraps to 0
	DCR	B
	JNZ	PASS
	HLT
	END	START
