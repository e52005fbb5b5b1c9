; the program of the README's -e example
	ORG	100H
	INCL	'inc/defs.asm'
	HLT
	END
