; nothing but a symbol
K	EQU	1234H
	END
