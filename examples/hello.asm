	TITLE	'HELLO -- first program for an 8085 board'
;
; Sends "Hello, world" to the serial port, then halts.
; The UART is polled: wait for its transmitter-ready bit, then write.
;
UDATA	EQU	10H		; UART data register
USTAT	EQU	11H		; UART status register
TXRDY	EQU	01H		; status bit: transmitter ready
CR	EQU	0DH		; carriage return
LF	EQU	0AH		; line feed

	ORG	0100H
START:	LXI	SP,STACK	; the stack grows down from STACK
	LXI	H,MSG		; HL walks through the message
NEXT:	MOV	A,M		; next character
	ORA	A		; a 0 byte ends the string
	JZ	DONE
	CALL	PUTCH
	INX	H
	JMP	NEXT
DONE:	HLT

; PUTCH: send the character in A once the UART can take it.
PUTCH:	PUSH	PSW		; keep the character while polling
WAIT:	IN	USTAT
	ANI	TXRDY
	JZ	WAIT		; transmitter still busy
	POP	PSW
	OUT	UDATA
	RET

MSG:	DB	'Hello, world',CR,LF,0

	DS	32		; room for the stack
STACK	EQU	$
	END	START
