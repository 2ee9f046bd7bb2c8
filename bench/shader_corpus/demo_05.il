vertex
dclv(0x1) v1
dclv(0x2) v2
dclv v0
dclinput(0xff) interp1
dclinput(0xff) interp2
dclinput(0xff) interp3
mul r1, v0.wwww, c7
mad r2, v0.zzzz, c6, r1
mad r3, v0.yyyy, c5, r2
mad r4, v0.xxxx, c4, r3
mov r0, r4
mov r5.xyz_, r0.xyzx
mul r1.xyz_, v2.zzzz, c14.xyzz
mad r2.xyz_, v2.yyyy, c13.xyzz, r1.xyzz
mad r3.xyz_, v2.xxxx, c12.xyzz, r2.xyzz
mov r6.xyz_, r3.xyzx
mul r1, r0.wwww, c3
mad r2, r0.zzzz, c2, r1
mad r3, r0.yyyy, c1, r2
mad r4, r0.xxxx, c0, r3
mov r7, r4
mov r8, v1
dp4 r2.x___, c8, v0
mov r1.x___, r2.xxxx
dp4 r2.x___, c9, v0
mov r1._y__, r2.xxxx
dp4 r2.x___, c10, v0
mov r1.__z_, r2.xxxx
dp4 r2.x___, c11, v0
mov r1.___w, r2.xxxx
mov r16, r1
mov r17, r16
mov r18, r8
mov interp1.xyz_, r6
mov interp2.xyz_, r5
mov interp3, r7
mov pos0, r17
mov texcoord0, r18
