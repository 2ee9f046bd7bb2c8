fragment
dclinput(0x1ff) interp0
mov r1, interp0
mov r2, r1
mov pcolor0, r2
