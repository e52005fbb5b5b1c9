X:	NOP
X:	NOP		; second X at another address
SAME:
SAME:	NOP		; second SAME at the same address
VAL	EQU	10H
VAL:	NOP		; label already defined by EQU
	JMP	X
	LXI	H,VAL
	END
