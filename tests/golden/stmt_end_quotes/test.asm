; a statement ends in the same place in both passes
	LXI	H,'!X'
	LXI	SP,('ABC)<>6Q ! CMP M
NEXT:	NOP
	MVI	A,';' ! MVI B,'!'
	NOP	'a!b' ! NOP
	FOO	'a;b' ! NOP
	END
