	TITLE	'CPMHELLO -- hello from a CP/M program'
;
; Prints a line through the BDOS and returns to CP/M.
;
;	morvik-run --cpm cpmhello.asm
;	morvik -b cpmhello.com cpmhello.asm && morvik-run cpmhello.com
;
BDOS	EQU	0005H		; the BDOS entry
PRINT	EQU	9		; function 9: print the string at DE, up to '$'

	ORG	0100H		; CP/M loads and starts a program here
	MVI	C,PRINT
	LXI	D,MSG
	CALL	BDOS
	RET			; the command processor's stack: back to CP/M

MSG:	DB	'Hello from CP/M',0DH,0AH,'$'
	END
