	TITLE	'MINIMON -- a small ROM monitor for an 8085 board'
;
; For a single-board 8085 computer: 2K of ROM at 0000H, 2K of RAM at
; 8000H, an 8251-style UART at ports 10H/11H, a timer on RST 7.5 and an
; ABORT button on TRAP. Commands, with hex arguments:
;	D s e	dump s..e in hex and as characters
;	F s e b	fill s..e with the byte b
;	G a	call the program at a (it may RET to the monitor)
;	H	list the commands
;	I	show the interrupt state (RIM) and the tick count
;	T s e	walking-bit test of the RAM in s..e
;	X m	set the RST 5.5/6.5/7.5 masks to the low 3 bits of m
; A breakpoint is an RST 1 (0CFH) in the program under test; it shows
; the registers and returns to the monitor.

; ---- Memory map ----
ROMSIZ	EQU	0800H		; the monitor must fit below this
RAMBAS	EQU	8000H		; first RAM address
RAMSIZ	EQU	0800H
STACK	EQU	RAMBAS+RAMSIZ	; the stack grows down from the top of RAM

; ---- UART (8251 type) ----
UDATA	EQU	10H		; data register
UCTL	EQU	11H		; control register (write)
USTAT	EQU	UCTL		; status register (read)
TXRDY	EQU	01H		; status: transmitter ready
RXRDY	EQU	02H		; status: character received
UMODE	EQU	01001110B	; 1 stop bit, no parity, 8 bits, clock x16
UCMD	EQU	37H		; RTS, error reset, receive on, DTR, transmit on

; ---- SIM bits ----
M55	EQU	01H		; mask RST 5.5
M65	EQU	02H		; mask RST 6.5
M75	EQU	04H		; mask RST 7.5
MSE	EQU	08H		; mask set enable: SIM loads bits 0-2
R75	EQU	10H		; reset the RST 7.5 flip-flop
IMASK	EQU	MSE OR R75 OR M65 OR M55	; only the timer on RST 7.5

; ---- Characters ----
BS	EQU	08H		; backspace
LF	EQU	0AH		; line feed
CR	EQU	0DH		; carriage return
DEL	EQU	7FH		; delete, taken as backspace
LINMAX	EQU	40		; longest command line

; ---- Reset and restart vectors ----
	ORG	0000H
RESET:	DI			; interrupts stay off until the UART is set
	LXI	SP,STACK
	JMP	COLD
	ORG	1*8 ! JMP BRKPT	; RST 1: breakpoint
	ORG	2*8 ! RET	; RST 2 to RST 4 and RST 5 to RST 7: unused
	ORG	3*8 ! RET
	ORG	4*8 ! RET
	ORG	24H ! JMP ABORT	; TRAP: the ABORT button
	ORG	5*8 ! RET
	ORG	2CH ! EI ! RET	; RST 5.5: masked, not used
	ORG	6*8 ! RET
	ORG	34H ! EI ! RET	; RST 6.5: masked, not used
	ORG	7*8 ! RET
	ORG	3CH ! JMP TICK	; RST 7.5: timer tick

; ---- Start-up ----
	ORG	0040H
COLD:	CALL	UINIT
	LXI	H,0
	SHLD	TICKS		; the tick counter starts at 0
	MVI	A,IMASK		; unmask the timer only
	SIM
	EI
	LXI	H,MSIGN ! CALL PUTS

; ---- Command loop ----
MAIN:	LXI	H,STACK		; every command starts with an empty stack
	SPHL
	LXI	H,MPROMPT ! CALL PUTS
	CALL	GETLIN
	LXI	D,LINBUF
	CALL	SKIPBL		; A = the command letter
	ORA	A ! JZ MAIN	; empty line
	INX	D		; DE now points at the arguments
	LXI	H,CMDCHR
	MVI	B,NCMD
MAIN1:	CMP	M		; look the letter up
	JZ	MAIN2
	INX	H
	DCR	B
	JNZ	MAIN1
	JMP	ERROR		; unknown command
MAIN2:	MVI	A,NCMD
	SUB	B		; A = index of the command
	ADD	A		; two bytes per address
	MOV	C,A
	MVI	B,0
	LXI	H,CMDADR
	DAD	B
	MOV	A,M		; HL = address of the command routine
	INX	H ! MOV H,M ! MOV L,A
	LXI	B,MAIN		; the command returns to MAIN
	PUSH	B
	PCHL

; ERROR: a bad command or argument; start again with a fresh stack.
ERROR:	LXI	SP,STACK
	LXI	H,MWHAT ! CALL PUTS
	JMP	MAIN

; ---- Command table: letters, then routine addresses in the same order ----
CMDCHR:	DB	'DFGHITX'
NCMD	EQU	$-CMDCHR
CMDADR:	DW	DUMP,FILL,GO,HELP
	DW	INTS,MTEST,MASK
CMDEND	EQU	$
	IF	(CMDEND-CMDADR)/2 NE NCMD
	PRINT	'command letters and addresses do not match'
	ENDIF

; ---- Commands ----
; D s e: sixteen bytes a line, in hex and as characters.
DUMP:	CALL	GETRNG ! JC ERROR
	LHLD	ARG1
DUMP1:	CALL	CRLF
	CALL	PHEX4		; address of the line
	MVI	A,':' ! CALL PUTCH
	PUSH	H		; the line start, for the character part
	MVI	C,0		; bytes on this line
DUMP2:	CALL	SPACE
	MOV	A,M
	CALL	PHEX2
	INR	C
	CALL	NXTADR
	JC	DUMP3		; carry: the range is finished
	MOV	A,C
	CPI	16		; equal leaves carry clear
	JNZ	DUMP2
DUMP3:	MVI	B,0		; B = 1 when the range is finished
	JNC	DUMP4
	INR	B
DUMP4:	XTHL			; HL = line start, next address on the stack
	CALL	SPACE
DUMP5:	MOV	A,M		; printable characters as they are,
	CPI	' '
	JC	DUMP6
	CPI	DEL
	JC	DUMP7
DUMP6:	MVI	A,'.'		; the others as a dot
DUMP7:	CALL	PUTCH
	INX	H
	DCR	C
	JNZ	DUMP5
	POP	H		; next address
	DCR	B
	JNZ	DUMP1		; more to come
	JMP	CRLF

; F s e b: fill s..e with b.
FILL:	CALL	GETRNG ! JC ERROR
	CALL	GETBYT
	MOV	B,L
	LHLD	ARG1
FILL1:	MOV	M,B
	CALL	NXTADR
	JNC	FILL1
	RET

; G a: call the program at a; MAIN is on the stack, so RET comes back.
GO:	CALL	GETHEX ! JC ERROR
	PCHL

; H: list the commands.
HELP:	LXI	H,MHELP
	JMP	PUTS

; I: show what RIM reads (SID, pending, IE, masks) and the tick count.
INTS:	RIM
	PUSH	PSW
	LXI	H,MRIM ! CALL PUTS
	POP	PSW
	CALL	PHEX2
	LXI	H,MTICK ! CALL PUTS
	DI			; read both bytes of the counter at once
	LHLD	TICKS
	EI
	CALL	PHEX4
	JMP	CRLF

; T s e: write 01H, 02H ... 80H into each byte and read each one back,
; then give the byte its old contents. Interrupts are off meanwhile,
; as the tick routine writes to RAM.
MTEST:	CALL	GETRNG ! JC ERROR
	LXI	D,0		; failures found
	LHLD	ARG1
	DI
MTST1:	MOV	C,M		; old contents
	MVI	B,01H		; first pattern
MTST2:	MOV	M,B
	MOV	A,M
	CMP	B
	CNZ	MFAIL		; read back something else
	MOV	A,B
	RLC			; next bit; carry after 80H
	MOV	B,A
	JNC	MTST2
	MOV	M,C		; restore
	CALL	NXTADR
	JNC	MTST1
	EI
	LXI	H,MERRS ! CALL PUTS
	XCHG
	CALL	PHEX4
	JMP	CRLF

; MFAIL: report the address in HL, the pattern in B and the value in A.
MFAIL:	PUSH	PSW
	INX	D		; count the failure
	CALL	CRLF
	CALL	PHEX4
	PUSH	H
	LXI	H,MWROTE ! CALL PUTS
	MOV	A,B
	CALL	PHEX2
	LXI	H,MREAD ! CALL PUTS
	POP	H
	POP	PSW
	JMP	PHEX2

; X m: load the RST 5.5/6.5/7.5 masks (a 1 bit masks the input).
MASK:	CALL	GETBYT
	MOV	A,L
	ANI	M55 OR M65 OR M75
	ORI	MSE
	SIM
	RET

; ---- Breakpoints and interrupts ----
; RST 1 and TRAP show where the program was, with its registers.
BRKPT:	XTHL			; HL = one past the RST 1; the program's HL saved
	DCX	H
	JMP	BRK1
ABORT:	XTHL			; HL = the interrupted address
BRK1:	PUSH	D ! PUSH B ! PUSH PSW
	PUSH	H		; stack: PC, AF, BC, DE, HL
	LXI	H,MBRK ! CALL PUTS
	MVI	B,5		; five words to show
BRK2:	POP	H
	CALL	PHEX4
	CALL	SPACE
	DCR	B
	JNZ	BRK2
	CALL	CRLF
	EI
	JMP	MAIN

; TICK: RST 7.5 counts timer ticks.
TICK:	PUSH	PSW ! PUSH H
	LHLD	TICKS
	INX	H
	SHLD	TICKS
	POP	H ! POP PSW
	EI
	RET

; ---- Serial I/O ----
; UINIT: reset the UART and set its mode and command.
UINIT:	XRA	A		; three zeros bring it to a known state
	OUT	UCTL ! OUT UCTL ! OUT UCTL
	MVI	A,40H ! OUT UCTL	; internal reset
	MVI	A,UMODE ! OUT UCTL
	MVI	A,UCMD ! OUT UCTL
	RET

; GETCH: wait for a character and return it in A, parity bit cleared.
GETCH:	IN	USTAT
	ANI	RXRDY
	JZ	GETCH
	IN	UDATA
	ANI	7FH
	RET

; PUTCH: send A. All registers are kept.
PUTCH:	PUSH	PSW
PUTC1:	IN	USTAT
	ANI	TXRDY
	JZ	PUTC1
	POP	PSW
	OUT	UDATA
	RET

SPACE:	MVI	A,' '
	JMP	PUTCH
CRLF:	MVI	A,CR ! CALL PUTCH
	MVI	A,LF
	JMP	PUTCH

; PUTS: send the string at HL up to its 0 byte.
PUTS:	MOV	A,M
	ORA	A
	RZ
	CALL	PUTCH
	INX	H
	JMP	PUTS

; PHEX4: HL as four hex digits. PHEX2: A as two. PHEX1: the low digit of A.
PHEX4:	MOV	A,H
	CALL	PHEX2
	MOV	A,L
PHEX2:	PUSH	PSW
	RRC ! RRC ! RRC ! RRC	; high digit first
	CALL	PHEX1
	POP	PSW
PHEX1:	ANI	0FH
	ADI	90H ! DAA	; 0-9 give 30H-39H, 10-15 give 41H-46H
	ACI	40H ! DAA
	JMP	PUTCH

; GETLIN: read a line into LINBUF, upper case, 0 at the end.
; Backspace and DEL rub out; other control characters are ignored.
GETLIN:	LXI	H,LINBUF
	MVI	B,0		; characters in the buffer
GETL1:	CALL	GETCH
	CPI	CR ! JZ GETL3	; end of the line
	CPI	BS ! JZ GETL2	; backspace or DEL: rub out
	CPI	DEL ! JZ GETL2
	CPI	' ' ! JC GETL1	; other control characters
	MOV	C,A
	MOV	A,B
	CPI	LINMAX
	JNC	GETL1		; the buffer is full
	MOV	A,C
	CALL	UPCASE
	MOV	M,A
	CALL	PUTCH		; echo
	INX	H
	INR	B
	JMP	GETL1
GETL2:	MOV	A,B		; rub out the last character, if any
	ORA	A ! JZ GETL1
	DCX	H ! DCR B
	PUSH	H
	LXI	H,MRUB ! CALL PUTS
	POP	H
	JMP	GETL1
GETL3:	MVI	M,0
	JMP	CRLF

UPCASE:	CPI	'a' ! RC
	CPI	'z'+1 ! RNC
	ANI	NOT 20H		; clear the lower-case bit
	RET

; ---- Argument parsing; DE points into LINBUF ----
SKIPBL:	LDAX	D
	CPI	' ' ! RNZ
	INX	D
	JMP	SKIPBL

; HEXVAL: the value of the hex digit in A; carry set if it is not one.
HEXVAL:	SUI	'0'
	RC			; below '0'
	CPI	10
	JC	HEXV1		; '0'-'9'
	SUI	'A'-'0'-10
	CPI	10
	RC			; between '9' and 'A'
	CPI	16
	CMC			; carry set above 'F'
	RET
HEXV1:	ORA	A		; clear carry
	RET

; GETHEX: a hex number at DE into HL; carry set when there is no digit.
GETHEX:	CALL	SKIPBL
	LXI	H,0
	MVI	C,0		; digits read
GETH1:	LDAX	D
	CALL	HEXVAL
	JC	GETH2
	DAD H ! DAD H ! DAD H ! DAD H	; HL = HL * 16 + digit
	ORA	L
	MOV	L,A
	INX	D
	INR	C
	JMP	GETH1
GETH2:	MOV	A,C
	CPI	1		; carry set when no digit was read
	RET

; GETBYT: a hex number that must fit in a byte, into L.
GETBYT:	CALL	GETHEX ! JC ERROR
	MOV	A,H ! ORA A	; the high byte must be 0
	JNZ	ERROR
	RET

; GETRNG: "s e" into ARG1 and ARG2; carry set on error or when e < s.
GETRNG:	CALL	GETHEX
	RC
	SHLD	ARG1
	CALL	GETHEX
	RC
	SHLD	ARG2
	LDA	ARG1 ! MOV B,A
	MOV	A,L
	SUB	B		; ARG2 - ARG1, low bytes
	LDA	ARG1+1 ! MOV B,A
	MOV	A,H
	SBB	B		; borrow when ARG2 < ARG1
	RET

; NXTADR: carry set when HL is ARG2, the last address; else step HL.
NXTADR:	LDA	ARG2
	CMP	L
	JNZ	NXTA1
	LDA	ARG2+1
	CMP	H
	JNZ	NXTA1
	STC
	RET
NXTA1:	INX	H
	ORA	A		; clear carry
	RET

; ---- Messages ----
MSIGN:	DB	CR,LF,'MINIMON 8085 monitor 1.0 -- H for help',CR,LF,0
MPROMPT: DB	'> ',0
MWHAT:	DB	' ?',CR,LF,0
MRUB:	DB	BS,' ',BS,0
MERRS:	DB	CR,LF,'Failures ',0
MWROTE:	DB	' wrote ',0
MREAD:	DB	' read ',0
MRIM:	DB	'RIM ',0
MTICK:	DB	'  ticks ',0
MBRK:	DB	CR,LF,'Break  PC   AF   BC   DE   HL',CR,LF,'      ',0
MHELP:	DB	'D s e    dump',CR,LF,'F s e b  fill',CR,LF
	DB	'G a      go',CR,LF,'H        help',CR,LF
	DB	'I        interrupts',CR,LF,'T s e    test RAM',CR,LF
	DB	"X m      set interrupt masks ('1' = masked)",CR,LF,0

	IF	$ GT ROMSIZ
	PRINT	'the monitor does not fit in its ROM'
	ENDIF

; ---- RAM ----
	ORG	RAMBAS
LINBUF:	DS	LINMAX+1	; command line and its 0 byte
ARG1:	DS	2		; first and last address of a range
ARG2:	DS	2
TICKS:	DS	2		; timer ticks, counted by RST 7.5

	END	RESET
