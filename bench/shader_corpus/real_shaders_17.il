vertex
dclv(0x1) v1
dclv v0
mov r1.xy__, c8.xyxx
mov r1.__z_, r0.0000
mov r1.___w, r0.0000
add r2, v0, r1
mov r0, r2
mul r1, r0.wwww, c7
mad r2, r0.zzzz, c6, r1
mad r3, r0.yyyy, c5, r2
mad r4, r0.xxxx, c4, r3
mov r5, r4
mul r1, r0.wwww, c3
mad r2, r0.zzzz, c2, r1
mad r3, r0.yyyy, c1, r2
mad r4, r0.xxxx, c0, r3
mov r6, r4
mov r7, v1
mov r9, r7
mov r8, r5
mov pos0, r8
mov pricolor0:sat, r9
