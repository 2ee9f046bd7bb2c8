vertex
dclv v0
dp4 r1.x___, c0, v0
mov r0.x___, r1.xxxx
dp4 r1.x___, c1, v0
mov r0._y__, r1.xxxx
dp4 r1.x___, c2, v0
mov r0.__z_, r1.xxxx
dp4 r1.x___, c3, v0
mov r0.___w, r1.xxxx
mov r2, r0
mov r3, r2
mov pos0, r3
