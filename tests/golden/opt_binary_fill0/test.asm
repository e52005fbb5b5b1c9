; the image runs from the lowest byte to the highest, gaps filled
	ORG	10H
	DB	1,2
	DS	2
	DB	3
	ORG	11H
	DB	0AAH	; the later byte stands
	ORG	8
	DB	0
	END	10H	; the start address moves no byte
