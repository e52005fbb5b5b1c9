; HELLO.ASM: a small CP/M program built on the macro library CPMIO.LIB.
	maclib	cpmio
	org	100h
start:	lxi	sp,stack
	puts	hello
	putc	'>'
	clear	bcdehl		; IRPC over register names
	delay	10
	delay	0
	mvi	b,3
next:	putc	'*'
	djnz	next		; a backward target
	djnz	done		; a forward one
done:	jmp	wboot
hello:	db	'Hello from CP/M',cr,lf,'$'
regs:	db	b,c,d,e,h,l,m,a	; register values
	ds	32
stack:	end	start
