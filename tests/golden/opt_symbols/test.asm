; The symbol file: labels, EQU values, the last value of a SET, -D names
; and LOCAL names, sorted by value and then by name.
DELAY	MACRO	N
	LOCAL	LOOP
	MVI	B,N
LOOP:	DCR	B
	JNZ	LOOP
	ENDM
TOP	EQU	0F000H
COUNT	SET	1
	ORG	100H
START:	DELAY	5
next:	DELAY	COUNT
COUNT	SET	COUNT+1
AB	EQU	START
	JMP	START
	END	START
