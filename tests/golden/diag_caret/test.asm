; -e: one line per error, the statement, a caret under the fault
BAUD	EQU	12H
START:	MVI	A,BAUD	; fine
	MVI	B,BAUDRATE
	NOP ! MVI C,300 ! NOP
	LXI	H,
	DB	"abc
  JMP   START  X
1BAD:	NOP
	DB	1 SHL 20, 7/0
	DW	(1+2, 3)
