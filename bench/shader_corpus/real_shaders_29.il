vertex
dclv v0
dclv(0x1) v1
mov r1, v0
dp4 r0.x___, v1, c0
dp4 r0._y__, v1, c1
dp4 r0.__z_, v1, c2
dp4 r0.___w, v1, c3
mov pos0, r0
mov pricolor0:sat, r1
