vertex
dclv v0
dclv(0x1) v1
dclv(0x2) v2
def c2, 0, 0, 0, 0
def c11, 1, 1, 1, 1
mad r0.xyz_, c0, v0, c1
mov r1, c2
mov r2, c2
dp3 r2.x___, c3, v1
dp3 r2._y__, c4, v1
dp3 r2.__z_, c5, v1
dp3 r3, r2, r2
rsq r3, r3.xxxx:abs
mul r2, r3, r2
mov r5.xyz_, c6
dp3 r7.x___, r2, r5
mov r6, c7
dp3 r7._y__, r2, r6
mov r7.___w, c8.xxxx
mov r11, r7
max r11._y__, r11, r0.0000
lit r8, r11
mul r3.xyz_, r8.yyyy, v0
mad r0.xyz_, r3, c9, r0
mad r1.xyz_, r8.zzzz, c10, r1
mov r13, r0
mov r13.___w, v0
mov r14, r1
mov r14.___w, c11
dp4 r12.x___, v2, c12
dp4 r12._y__, v2, c13
dp4 r12.__z_, v2, c14
dp4 r12.___w, v2, c15
mov pos0, r12
mov pricolor0:sat, r13
mov seccolor0:sat, r14
