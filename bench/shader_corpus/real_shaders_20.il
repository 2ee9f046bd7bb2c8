vertex
dclv(0x1) v1
dclv v0
dclv(0x2) v2
mov r5._yzw, r0.0001
mov r1, v0
mov r2.x___, v2.xxxx
mov r3, v1
mov r6, r3
mov r5.x___, r2
mov r4, r1
mov pos0, r4
mov sprite0.x___, r5
mov pricolor0:sat, r6
