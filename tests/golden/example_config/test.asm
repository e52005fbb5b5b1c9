	TITLE	'CONFIG -- one source for several variants of a board'
	PAGE	60
;
; Conditional assembly and an included file. The settings below choose
; what is assembled; board.inc holds the port map and a delay routine.
; INCL opens its file relative to the current directory, so assemble
; this from the examples directory:
;	morvik -l config.lst -o config.hex config.asm
;
; ---- Board configuration: change and assemble again ----
BAUD	EQU	9600		; serial speed: 1200, 9600 or 19200
CPUCLK	EQU	3072		; CPU clock in kHz (6.144 MHz crystal)
HAS_LCD	EQU	1		; 1: a character LCD is fitted; 0: none
LCDBUS	EQU	4		; width of the LCD data bus: 4 or 8

; ---- Report the configuration; PRINT shows values in hex ----
	PRINT	'Configuration:'
	PRINT	BAUD		; 2580 is 9600
	PRINT	CPUCLK
	IF	HAS_LCD
	IF	LCDBUS = 4
	PRINT	'LCD with a 4-bit bus'
	ELSE
	IF	LCDBUS = 8
	PRINT	'LCD with an 8-bit bus'
	ELSE
	PRINT	'LCDBUS must be 4 or 8'
	ENDIF
	ENDIF
	ELSE
	PRINT	'no LCD: messages go to the serial port only'
	ENDIF

; ---- Timer divisor: the 8155 timer clocks the UART at 16 x BAUD ----
	IF	BAUD = 1200 OR BAUD = 9600 OR BAUD = 19200
BAUDDIV	EQU	CPUCLK*10/(16*(BAUD/100))	; stays below 65536
	ELSE
	PRINT	'BAUD must be 1200, 9600 or 19200'
BAUDDIV	EQU	0
	ENDIF
	PRINT	BAUDDIV

STACK	EQU	1000H		; top of the RAM
CR	EQU	0DH
LF	EQU	0AH

	ORG	0000H
	JMP	START		; reset
	ORG	0100H
	INCL	'board.inc'	; ports, timer bits and DELAY

; ---- Greet on every output, then count 0-F on the display ----
START:	LXI	SP,STACK
	MVI	A,LOW BAUDDIV	; the UART clock first
	OUT	TMRLO
	MVI	A,(HIGH BAUDDIV) OR TMSQW
	OUT	TMRHI
	MVI	A,TMSTRT OR PAOUT OR PBOUT
	OUT	IOCMD
	CALL	SERINI
	LXI	H,GREET
	CALL	SERSTR
	IF	HAS_LCD
	CALL	LCDINI
	LXI	H,GREET
	CALL	LCDSTR
	ENDIF
	MVI	B,0		; the digit shown
SHOW:	MOV	A,B
	ANI	0FH
	MOV	E,A
	MVI	D,0
	LXI	H,SEGTAB
	DAD	D
	MOV	A,M		; its segment pattern
	OUT	PORTA
	LXI	D,1000		; one second
	CALL	DELAY
	INR	B
	JMP	SHOW

; ---- Serial output ----
; SERINI: reset the 8251; 8 bits, no parity, 1 stop bit, clock x16.
SERINI:	XRA	A		; three zeros bring it to a known state
	OUT	UCTL ! OUT UCTL ! OUT UCTL
	MVI	A,40H		; internal reset
	OUT	UCTL
	MVI	A,4EH		; mode
	OUT	UCTL
	MVI	A,37H		; command: transmit and receive on
	OUT	UCTL
	RET

; SERSTR: send the string at HL, then a new line.
SERSTR:	MOV	A,M
	ORA	A
	JZ	SERNL
	CALL	SERPUT
	INX	H
	JMP	SERSTR
SERNL:	MVI	A,CR
	CALL	SERPUT
	MVI	A,LF
; SERPUT: send A once the transmitter is ready.
SERPUT:	PUSH	PSW
SERP1:	IN	USTAT
	ANI	TXRDY
	JZ	SERP1
	POP	PSW
	OUT	UDATA
	RET

	IF	HAS_LCD
; ---- LCD output: HD44780-type controller; the port decoder strobes E ----
	IF	LCDBUS = 4
LCDFN	EQU	28H		; function set: 4-bit bus, 2 lines, 5x8 dots
	ELSE
LCDFN	EQU	38H		; function set: 8-bit bus, 2 lines, 5x8 dots
	ENDIF

LCDINI:	LXI	D,20		; let the module power up
	CALL	DELAY
	IF	LCDBUS = 4
	MVI	A,33H		; nibbles 3, 3: the LCD still reads 8 bits
	CALL	LCDCTL
	MVI	A,32H		; nibbles 3, 2: switch it to 4 bits
	CALL	LCDCTL
	ENDIF
	MVI	A,LCDFN
	CALL	LCDCTL
	MVI	A,0CH		; display on, cursor off
	CALL	LCDCTL
	MVI	A,01H		; clear, cursor home
	JMP	LCDCTL

; LCDSTR: show the string at HL.
LCDSTR:	MOV	A,M
	ORA	A
	RZ
	CALL	LCDPUT
	INX	H
	JMP	LCDSTR

; LCDCTL sends the instruction in A, LCDPUT the character in A.
; On a 4-bit bus a byte goes as two nibbles on D7-D4, the high one first.
LCDCTL:
	IF	LCDBUS = 4
	PUSH	PSW
	OUT	LCDCMD		; high nibble
	POP	PSW
	RLC ! RLC ! RLC ! RLC	; low nibble to D7-D4
	ENDIF
	OUT	LCDCMD
	JMP	LCDWT
LCDPUT:
	IF	LCDBUS = 4
	PUSH	PSW
	OUT	LCDDAT
	POP	PSW
	RLC ! RLC ! RLC ! RLC
	ENDIF
	OUT	LCDDAT
LCDWT:	PUSH	D		; the slowest instruction takes 1.6 ms
	LXI	D,2
	CALL	DELAY
	POP	D
	RET
	ENDIF

; ---- Segment patterns for 0-F, bit 0 = segment a ... bit 6 = g ----
; Sixteen lines of bytes say little, so the listing leaves them out.
	LIST	OFF
SEGTAB:	DB	3FH		; 0
	DB	06H		; 1
	DB	5BH		; 2
	DB	4FH		; 3
	DB	66H		; 4
	DB	6DH		; 5
	DB	7DH		; 6
	DB	07H		; 7
	DB	7FH		; 8
	DB	6FH		; 9
	DB	77H		; A
	DB	7CH		; b
	DB	39H		; C
	DB	5EH		; d
	DB	79H		; E
	DB	71H		; F
	LIST	ON
	IF	$-SEGTAB <> 16
	PRINT	'SEGTAB needs sixteen entries'
	ENDIF

GREET:	DB	'Board ready',0

	PRINT	'Code ends at'
	PRINT	$
	END	START
