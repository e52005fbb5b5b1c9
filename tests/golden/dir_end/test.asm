	NOP
	NOP
	NOP
START:	MVI	A,1
	JMP	START
FIN:	END	START
this is garbage, never read ''' (((
	FOO	BAR,,,'
X:	IF	UNDEFINED
GHOST:	NOP
	DB	1,2,3
	ELSE
	ENDIF
	ENDIF
	END	9999H
 trailing control bytes and no newline