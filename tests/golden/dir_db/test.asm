	DB	'AB',0
	DB	'A'+1
	DB	'AB'+1
	DB	255
	DB	-1
	DB	-256
	DB	256
	DB	-257
	DB	,5
	DB	1,,2
	DB	1,
	DB
	DB	''
	DB	'',1
	DB	'A B' ; comment
MSG:	DB	'Hello',0DH,0AH
	DB	1,2,3,4
	DB	1,2,3,4,5
	END
