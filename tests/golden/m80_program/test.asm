; A CP/M program in M80's .8080 dialect: names in any case, DEFL, DS with
; a fill, a macro with register-named parameters, the M80 conditionals.
	title	'M80 test'
	.8080
	aseg
	org	100h
bdos	equ	5
debug	defl	0
start:	lxi	d,Msg
	mvi	c,9
	call	BDOS
	ifdef	Later
	db	'not yet'
	endif
	ife	debug
	jmp	0
	else
	hlt
	endif
later:
put	macro	m,sp
	mvi	m,sp		;; both parameters are register names
	endm
	put	a,'!'
msg:	db	'Can''t stop',0dh,0ah,'$'
pad:	ds	4,0e5h
	if	$ ne pad+4
	.printx	/DS did not fill/
	endif
	end	start
