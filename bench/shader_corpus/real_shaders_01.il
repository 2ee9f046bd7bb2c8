fragment
dclinput(0x1ff) pricolor0
mov r0, c0
mov pcolor0, r0
