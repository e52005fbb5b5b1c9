test.d: test.asm
