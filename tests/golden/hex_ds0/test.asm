	DB	1,2,3
	DS	0
	DB	4,5
	ORG	$
	DB	6
	END
