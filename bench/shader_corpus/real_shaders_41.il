vertex
dclv(0x1) v1
dclv v0
dclres(0xa00)
mov r0, v0
sample_lb(0x200) r2, v1.xyyy, r0.0000
mov r1.x___, r2.xxxx
add r2.x___, r0.yyyy, r1.xxxx
mov r0._y__, r2.xxxx
mov r3, r0
mov r2.x___, r1.xxxx
mov r2._yz_, v1.xxyx
mov r2.___w, r0.1111
mov r4, r2
mov r6, r4
mov r5, r3
mov pos0, r5
mov pricolor0:sat, r6
