vertex
dclv v0
dp4 r1.x___, c4, v0
mov r0.x___, r1.xxxx
dp4 r1.x___, c5, v0
mov r0._y__, r1.xxxx
dp4 r1.x___, c6, v0
mov r0.__z_, r1.xxxx
dp4 r1.x___, c7, v0
mov r0.___w, r1.xxxx
mov r4, r0
mul r0, v0.wwww, c3
mad r1, v0.zzzz, c2, r0
mad r2, v0.yyyy, c1, r1
mad r3, v0.xxxx, c0, r2
mov r5, r3
mov r6, r4
mov pos0, r6
