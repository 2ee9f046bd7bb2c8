fragment
dclinput(0x1ff) pricolor0
mov r9, pricolor0
mov r10, r9
mov pcolor0, r10
