fragment
dclinput(0x1ff) pricolor0
dclinput(0x1ff) texcoord0
dclres(0xa00)
sample r0, texcoord0
mov r3.__z_, r0.zzzz
mov depth0.x___:sat, r3.zzzz
