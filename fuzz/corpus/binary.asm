Ó	ORG 10H
	DB 1
	DS 2
	INCL "c.inc"
	DB AINC
	END
