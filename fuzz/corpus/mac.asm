; --mac: the first byte has bit 4 set
*	star comment 'quote ! bang
	MACLIB	DEFS
	maclib	none
spi$ctl	equ	10h
START:MVI A,JMP
	DB	A,B,M,PSW,B*8+41H,SPICTL,'0b'+1
	DW	'AB',1=1,NOT (2<1)
	IF	(FWD-$-2) > 7FH
	DS	'DISPLACEMENT RANGE ERROR'
	ENDIF
FWD:	LXI	H,RET SHL 8 OR CALL
	DB	'xy'
MOV	EQU	1
FIN:	END	START
garbage
