X:	FOO	A,B
Y:	12
	NOP	A
	NOP	; note
	NOP ! NOP
; only a comment

   
	nop
	JMP	X
	JMP	Y
	END
