; A string of two characters has its first character in the low byte; a
; longer one in an expression is an error with value 0.
	ORG	100H
	DW	'0b'		; 6230H
	LXI	H,'AB'
	MVI	A,'x'
	DB	'STRINGS ALONE ARE BYTES',0
	DB	'ABC'+1		; E
; A relative jump as the macro libraries check it: in pass 1 the target is
; a forward reference, the test is taken as true, and the DS must not move $.
	IF	(TARGET-$-2) > 7FH
	DS	'DISPLACEMENT RANGE ERROR'
	ENDIF
	DB	18H,TARGET-$-1
	DS	2
TARGET:	NOP
	END
