; a definition still open at the end of an included file and of the source
	INCL	'open.inc'
	NOP
OPEN	MACRO
	NOP
