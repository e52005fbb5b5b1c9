; A relation that holds is 0FFFFH, so NOT, AND and OR combine relations.
SIZE	EQU	4
	DW	1=1, 1<>1, 2 GT 1, SIZE LE 3
	DW	NOT (SIZE=4), (SIZE>2) AND 55H
	IF	NOT (SIZE = 4)
	DB	0EEH		; assembled only where true is 1
	ELSE
	DB	SIZE
	ENDIF
	END
