fragment
dclinput(0x1ff) pricolor0
mov r1, pricolor0
mov r2, r1
mov pcolor0, r2
