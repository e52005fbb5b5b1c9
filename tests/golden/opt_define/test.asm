; -D names are SET symbols, defined before each pass
	DB	X,Y,W
	DW	Z
X	SET	X+1
	DB	X
W	EQU	6
	END
