; Names are matched without regard to case and listed in upper case; a "$"
; inside a name or a number only makes it readable.
SPI$CTL	EQU	10H
Spi$Data EQU	SPI$CTL+1
Mask$Bits EQU	1111$0000B
	ORG	0F$000H
Reset:	LXI	SP,Stack$Top
	IN	spictl
	ANI	MASKBITS
	OUT	SPI$DATA
	JMP	reset
loop:	JMP	LOOP
$X	EQU	1		; a name that starts with "$" keeps it
	DB	$X
stacktop EQU	0FFFFH
	END	RESET
