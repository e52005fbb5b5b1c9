	TITLE	'BLINK -- LEDs and a message, written with macros'
;
; Walks a light along the eight LEDs on port 20H, then sends a message to
; the serial port, forever. The same program is in tests/golden/mac_by_hand
; with every macro expanded by hand; both give the same object file.
;
LEDS	EQU	20H		; LED latch
UDATA	EQU	10H		; UART data register
USTAT	EQU	11H		; UART status register
TXRDY	EQU	01H		; status bit: transmitter ready

;; SAVE and RESTORE push and pop any list of register pairs.
SAVE	MACRO	REGS
	IRP	R,<REGS>
	PUSH	R
	ENDM
	ENDM
RESTORE	MACRO	REGS
	IRP	R,<REGS>
	POP	R
	ENDM
	ENDM

;; DELAY N: about N times 256 turns of a loop; without N, one turn.
DELAY	MACRO	N
	LOCAL	OUTER,INNER
	IF	NUL N
	DCR	A
	EXITM
	ENDIF
	MVI	B,N
OUTER:	MVI	C,0
INNER:	DCR	C
	JNZ	INNER
	DCR	B
	JNZ	OUTER
	ENDM

;; SEND C: one character to the UART once it can take it.
SEND	MACRO	CH
	LOCAL	WAIT
WAIT:	IN	USTAT
	ANI	TXRDY
	JZ	WAIT
	MVI	A,CH
	OUT	UDATA
	ENDM

	ORG	0
START:	LXI	SP,STACK
LOOP:	MVI	A,1		; one lit LED
STEP:	OUT	LEDS
	SAVE	<PSW,B>
	DELAY	40
	RESTORE	<B,PSW>
	RLC
	JNC	STEP		; until the bit comes out of the top
	IRPC	CH,HELLO
	SEND	'&CH'
	ENDM
	SEND	0DH
	SEND	0AH
	DELAY
	JMP	LOOP

PATTERN:
N	SET	1
	REPT	8		; the lights one by one: 1, 2, 4, ...
	DB	N
N	SET	N*2
	ENDM
	DS	16
STACK	EQU	$
	END	START
