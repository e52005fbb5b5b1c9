; serial port set-up
PORT	EQU	20H
        MVI     A,BAUD
 OUT 123H
