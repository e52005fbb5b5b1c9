; the run's own outputs do not open as sources
	INCL	'test.lst'
	INCL	'./test.hex'
	NOP
	END
