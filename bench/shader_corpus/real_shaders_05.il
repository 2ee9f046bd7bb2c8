fragment
dclinput(0x1ff) pricolor0
dclinput(0x1ff) texcoord0
dclres(0xa00)
sample r0, texcoord0
mov r1, r0
mov pcolor0, r1
