vertex
dclv(0x1) v1
dclv(0x2) v2
dclv v0
dclv(0x3) v3
dclinput(0xff) interp0
dclinput(0xff) interp1
dp4 r7.x___, c4, v0
mov r6.x___, r7.xxxx
dp4 r7.x___, c5, v0
mov r6._y__, r7.xxxx
dp4 r7.x___, c6, v0
mov r6.__z_, r7.xxxx
dp4 r7.x___, c7, v0
mov r6.___w, r7.xxxx
mov r14, r6
mov r15.xy__, v1.xyxx
mul r6.xyz_, v2.zzzz, c10.xyzz
mad r7.xyz_, v2.yyyy, c9.xyzz, r6.xyzz
mad r8.xyz_, v2.xxxx, c8.xyzz, r7.xyzz
nrm(0x3) r9.xyz_, r8.xyz0
mov r0.xyz_, r9.xyzx
mul r6.xyz_, v3.zzzz, c10.xyzz
mad r7.xyz_, v3.yyyy, c9.xyzz, r6.xyzz
mad r8.xyz_, v3.xxxx, c8.xyzz, r7.xyzz
nrm(0x3) r9.xyz_, r8.xyz0
mov r1.xyz_, r9.xyzx
crs r6.xyz_, r0.xyzz, r1.xyzz
mov r2.xyz_, r6.xyzx
mov r6.x___, r1.xxxx
mov r6._y__, r2.xxxx
mov r6.__z_, r0.xxxx
mov r7.x___, r1.yyyy
mov r7._y__, r2.yyyy
mov r7.__z_, r0.yyyy
mov r8.x___, r1.zzzz
mov r8._y__, r2.zzzz
mov r8.__z_, r0.zzzz
mov r3.xyz_, r6.xyzx
mov r4.xyz_, r7.xyzx
mov r5.xyz_, r8.xyzx
mul r6, v0.wwww, c3
mad r7, v0.zzzz, c2, r6
mad r8, v0.yyyy, c1, r7
mad r9, v0.xxxx, c0, r8
sub r10.xyz_, c11.xyzz, r9.xyzz
mul r11.xyz_, r10.zzzz, r5.xyzz
mad r12.xyz_, r10.yyyy, r4.xyzz, r11.xyzz
mad r13.xyz_, r10.xxxx, r3.xyzz, r12.xyzz
mov r16.xyz_, r13.xyzx
mov r17, r14
mov interp0.xyz_, r16
mov interp1.xy__, r15
mov pos0, r17
