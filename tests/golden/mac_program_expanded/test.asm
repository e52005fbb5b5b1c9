; The program of mac_program with every macro expanded by hand, in the base
; dialect: it must give the same HEX file.
	org	100h
start:	lxi	sp,stack
	mvi	c,9		; puts hello
	lxi	d,hello
	call	5
	push	psw		; putc '>'
	push	b
	push	d
	push	h
	mvi	e,'>'
	mvi	c,2
	call	5
	pop	h
	pop	d
	pop	b
	pop	psw
	mvi	b,0		; clear bcdehl
	mvi	c,0
	mvi	d,0
	mvi	e,0
	mvi	h,0
	mvi	l,0
	mvi	a,10		; delay 10
	ora	a
	jz	over1
again1:	dcr	a
	jnz	again1
over1:	mvi	a,0		; delay 0
	ora	a
	jz	over2
again2:	dcr	a
	jnz	again2
over2:	mvi	b,3
next:	push	psw		; putc '*'
	push	b
	push	d
	push	h
	mvi	e,'*'
	mvi	c,2
	call	5
	pop	h
	pop	d
	pop	b
	pop	psw
	db	10h,next-$-1	; djnz next
	db	10h,done-$-1	; djnz done
done:	jmp	0
hello:	db	'Hello from CP/M',0dh,0ah,'$'
regs:	db	0,1,2,3,4,5,6,7
	ds	32
stack:	end	start
