 	.8080
	aseg
v	defl	0
t	macro	insn,sp,m
	local	lab
lab:	db	insn
	ds	lab+4-$,0
	dw	sp
	if	$-lab ne 7
	error	'bad'
	endif
	endm
	t	<1,2>,3,b
X::	ifdef	X
	defb	1
	else
	defm	'Can''t'
	endif
	ifb	<>
	.printx	/x/
	endif
	ifidn	<a>,<a>
	.comment *
skip
*
	endif
	cseg
	include	none
	.xall
	end
