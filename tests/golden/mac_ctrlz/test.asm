; Ctrl-Z (1AH) ends the file it is in: CP/M pads a text file with it to a
; whole record, and what follows is not part of the text.
	ORG	100H
	INCL	'padded.asm'
	INCL	'comment.asm'
	INCL	'string.asm'
	DB	0FFH
	END
