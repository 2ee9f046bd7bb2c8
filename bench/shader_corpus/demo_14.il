fragment
dclinput(0x1ff) pricolor0
dclinput(0x1ff) seccolor0
mov r9, pricolor0
add r9.xyz_, r9, seccolor0
mov r10, r9
mov pcolor0, r10
