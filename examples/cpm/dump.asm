; DUMP.COM -- prints its own first 64 bytes in hex, 16 to a line.
; A CP/M program in the MAC dialect, with its macro library in lib/:
;	morvik --mac -I lib -l dump.lst -o dump.hex -b dump.com dump.asm
	MACLIB	CPM
	ORG	100H
START:	PUTS	BANNER
	LXI	H,START		; the bytes to show
	MVI	B,64		; and how many
NEXT:	MOV	A,M
	PUSH	H		; the BDOS keeps no register
	PUSH	B
	CALL	HEX2
	POP	B
	POP	H
	INX	H
	DCR	B
	JZ	DONE
	MOV	A,B		; a new line after every 16
	ANI	15
	JNZ	NEXT
	PUSH	H
	PUSH	B
	PUTS	CRLF
	POP	B
	POP	H
	JMP	NEXT
DONE:	PUTS	CRLF
	JMP	WBOOT
;
; HEX2: A as two hex digits and a blank.
HEX2:	PUSH	PSW
	RRC
	RRC
	RRC
	RRC
	CALL	DIGIT
	POP	PSW
	CALL	DIGIT
	MVI	A,' '
	PUTC
	RET
; DIGIT: the low four bits of A as a hex digit.
DIGIT:	ANI	0FH
	ADI	90H
	DAA
	ACI	40H
	DAA
	PUTC
	RET
;
BANNER:	DB	'The first 64 bytes of DUMP.COM:',13,10,'$'
CRLF:	DB	13,10,'$'
	END	START
