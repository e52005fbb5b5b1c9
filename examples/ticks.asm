	TITLE	'TICKS -- counting timer interrupts on RST 7.5'
;
; A timer pulses RST 7.5. Each tick prints '*'; the main program sleeps in
; HLT between ticks and stops after the third. On a bare board with the
; console on port 1 and three ticks:
;
;	morvik-run --console=1 --irq=1000:RST7.5 --irq=2000:RST7.5 \
;		--irq=3000:RST7.5 ticks.asm
;
CONSOLE	EQU	1		; console data port
TICKS	EQU	2000H		; RAM: the ticks counted so far
CR	EQU	0DH
LF	EQU	0AH

	ORG	0
	JMP	START		; the reset vector

	ORG	3CH		; the RST 7.5 vector
TIMER:	PUSH	PSW
	LDA	TICKS
	INR	A		; one tick more
	STA	TICKS
	MVI	A,'*'
	OUT	CONSOLE
	POP	PSW
	EI			; interrupts back on, after the RET
	RET

START:	LXI	SP,2100H
	XRA	A
	STA	TICKS
	MVI	A,0BH		; SIM: set the masks (08H), 5.5 and 6.5 masked, 7.5 open
	SIM
	EI
WAIT:	HLT			; sleep until the next tick
	LDA	TICKS
	CPI	3
	JC	WAIT		; fewer than three so far
	DI
	LXI	H,DONE
NEXT:	MOV	A,M		; print the message up to its 0 byte
	ORA	A
	JZ	STOP
	OUT	CONSOLE
	INX	H
	JMP	NEXT
STOP:	HLT			; interrupts off: the run ends here

DONE:	DB	' done',CR,LF,0
	END	START
