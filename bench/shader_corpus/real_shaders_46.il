vertex
dclv v0
mov r4, v0
mul r0, v0.wwww, c7
mad r1, v0.zzzz, c6, r0
mad r2, v0.yyyy, c5, r1
mad r3, v0.xxxx, c4, r2
mov r6, r3
mov r7, r4
mov r8, r6
mov pos0, r7
mov texcoord1, r8
