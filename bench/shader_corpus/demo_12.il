fragment
dclinput(0x1ff) pricolor0
dclinput(0x1ff) texcoord0
dclinput(0x1ff) seccolor0
dclres(0xb00)
mov r8, texcoord0
sample r0, r8:divw
mov r9, pricolor0
mul r9.xyz_, r9, r0
add r9.xyz_, r9, seccolor0
mov r10, r9
mov pcolor0, r10
