; quotes in skipped statements
	IF	0
	DB	'Done!',13,10
	DB	"it's!" ! NOP
	NOP	; it's ! ENDIF
	DB	'open ! ENDIF
	DB	';' ! ENDIF
	DB	1
	IF	0
	CPI	'!'
	DB	"'" ! ELSE
	DB	2
	ENDIF
	END
