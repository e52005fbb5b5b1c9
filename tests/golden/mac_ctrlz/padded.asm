; a CP/M text file: CR LF line ends, Ctrl-Z padding, stale bytes after it
ONE:	DB	1
	DB	2
GARBAGE	DB	3
