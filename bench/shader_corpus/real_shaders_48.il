fragment
def c0, 0.5, 0.25, 0, 0
dclinput(0x1ff) texcoord1
dclres(0xa00)
rcp r6.x___, texcoord1.wwww
mul r6.x___:sat, r6, texcoord1.zzzz
sample r7, texcoord1:divw
sub r8.x___, r6, r7
cmp(le) r8.x___, r8, r0.1111, c1
mov r1, r8.xxx1
mov r0.x___, r1.xxxx
mul r1.x___, c0.xxxx, r0.xxxx
add r2.x___, r1.xxxx, c0.yyyy
mov r3.x___, r0.xxxx
mov r3._y__, r2.xxxx
mov r3.__z_, r0.0000
mov r3.___w, r0.1111
mov r4, r3
mov r5, r4
mov pcolor0, r5
