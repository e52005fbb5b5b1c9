; Macros in the MAC dialect: names and parameters in any case, labels on
; ENDM, and the dialect's label field and comment lines inside bodies.
Save$Regs MACRO	Pair$A,pair$b
*	saves two pairs; ENDM in a comment line is only text
	PUSH	PAIRA
	push	PairB
	ENDM
WaitReady MACRO	Port,Mask
	LOCAL	Poll
Poll:IN	port		;; the colon ends the label
	ANI	mask
	JZ	POLL
ready$&Port:	ENDM		; a label on ENDM, defined where the expansion ends
	ORG	100H
	saveregs B,D
	SAVE$REGS H,PSW
	waitready 10H,01H
	WAITREADY 12H,80H
	JMP	READY10H	; the labels that the ENDMs defined
	JMP	ready$12h
	END
