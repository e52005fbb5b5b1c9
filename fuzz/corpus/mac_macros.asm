; --mac with macros (bit 4 of the first byte)
Wait$Rdy MACRO Port,Mask
	LOCAL Poll
Poll:IN port
	ANI mask
	JZ POLL
*	ENDM in a star line
rdy$&Port:	ENDM
	waitrdy 10H,1
	IRPC ?r,BCDEHL
	DB 06H+?r*8,0
	ENDM
	REPT 2
	NOP
LBL:	ENDM
	MACLIB defs
	END
