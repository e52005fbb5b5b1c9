; Register names and instruction mnemonics are values where an expression
; is read; register operands are read as always.
	ORG	0
; a Z80 instruction built from register numbers, as the macro libraries do
	DB	0EDH,B*8+41H	; OUT (C),B
	DB	0EDH,A*8+40H	; IN A,(C)
	DB	A,B,C,D,E,H,L,M,SP,PSW
; a BIOS patches its own jump vector
	MVI	A,JMP
	STA	5
	LXI	H,CALL SHL 8 OR RET
	DW	MOV+(D SHL 3)+E	; MOV D,E
	MOV	D,E
	PUSH	PSW
	LXI	SP,0
; a mnemonic cannot be a label
MOV	EQU	7
	END
