TWO:	DB	2	; a comment cut short	DB	0EEH
	DB	0EEH
