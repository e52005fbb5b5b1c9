test.lst test.hex: test.asm a\ b.inc $$x\#.inc

a\ b.inc:

$$x\#.inc:
