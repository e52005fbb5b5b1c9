; The listing is written into inc/, where -I makes INCL look: it is the
; run's own output, and the message says so.
	INCL	'x.lst'
	END
