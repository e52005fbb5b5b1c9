; MACLIB NAME includes NAME.LIB, found with its name in any letter case.
	MACLIB	cpm		; CPM.LIB, which includes Ascii.lib
	maclib	cpmequ		; CpmEqu.Lib
	MACLIB	missing		; V: no MISSING.LIB in any case
	MACLIB			; S: no name
	ORG	TPA
START:	MVI	C,PRINTS
	LXI	D,MSG
	CALL	BDOS
	JMP	WBOOT
MSG:	DB	'HELLO',CR,LF,'$'
MACLIB:	DB	EXTRA		; without --mac, MACLIB is an ordinary name
	END	START
