vertex
dclv(0x1) v1
dclv v0
mov r9._yzw, r0.0001
mul r1, v0.wwww, c3
mad r2, v0.zzzz, c2, r1
mad r3, v0.yyyy, c1, r2
mad r4, v0.xxxx, c0, r3
mov r0, r4
mul r1, r0.wwww, c7
mad r2, r0.zzzz, c6, r1
mad r3, r0.yyyy, c5, r2
mad r4, r0.xxxx, c4, r3
mov r5, r4
abs r1.x___, r0.zzzz
mov r6.x___, r1.xxxx
mov r7, v1
mov r10, r7
mov r8, r5
mov r9.x___, r6
mov pos0, r8
mov pricolor0:sat, r10
mov texcoord7, r9
