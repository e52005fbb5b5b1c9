; -u: the undocumented instructions, next to documented ones
	ORG	800H
	LXI	H,1000H
	LXI	B,0100H
	DSUB			; HL = HL - BC
	ARHL
	RDEL
	LDHI	10H		; DE = HL + 10H
	LDSI	2		; DE = SP + 2
	SHLX	D		; (DE) = HL
	LHLX
	RSTV
	JNK	NEXT
	JK	NEXT
NEXT:	rrhl
	END
