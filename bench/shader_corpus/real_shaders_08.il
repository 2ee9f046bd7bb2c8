vertex
dclv(0x1) v1
dclv(0x2) v2
dclv v0
dclv(0x3) v3
dclinput(0xff) interp0
dclinput(0xff) interp1
dp4 r6.x___, c4, v0
mov r5.x___, r6.xxxx
dp4 r6.x___, c5, v0
mov r5._y__, r6.xxxx
dp4 r6.x___, c6, v0
mov r5.__z_, r6.xxxx
dp4 r6.x___, c7, v0
mov r5.___w, r6.xxxx
mov r16, r5
mov r17.xy__, v1.xyxx
mul r5.xyz_, v2.zzzz, c10.xyzz
mad r6.xyz_, v2.yyyy, c9.xyzz, r5.xyzz
mad r7.xyz_, v2.xxxx, c8.xyzz, r6.xyzz
nrm(0x3) r8.xyz_, r7.xyz0
mov r0.xyz_, r8.xyzx
mul r5.xyz_, v3.zzzz, c10.xyzz
mad r6.xyz_, v3.yyyy, c9.xyzz, r5.xyzz
mad r7.xyz_, v3.xxxx, c8.xyzz, r6.xyzz
nrm(0x3) r8.xyz_, r7.xyz0
mov r1.xyz_, r8.xyzx
crs r5.xyz_, r0.xyzz, r1.xyzz
mov r6.xyz_, r1.xyzx
mov r7.xyz_, r5.xyzx
mov r8.xyz_, r0.xyzx
mov r2.xyz_, r6.xyzx
mov r3.xyz_, r7.xyzx
mov r4.xyz_, r8.xyzx
mov r5.x___, r2.xxxx
mov r6.x___, r2.yyyy
mov r7.x___, r2.zzzz
mov r5._y__, r3.xxxx
mov r6._y__, r3.yyyy
mov r7._y__, r3.zzzz
mov r5.__z_, r4.xxxx
mov r6.__z_, r4.yyyy
mov r7.__z_, r4.zzzz
mul r8, v0.wwww, c3
mad r9, v0.zzzz, c2, r8
mad r10, v0.yyyy, c1, r9
mad r11, v0.xxxx, c0, r10
sub r12.xyz_, c11.xyzz, r11.xyzz
mul r13.xyz_, r12.zzzz, r7.xyzz
mad r14.xyz_, r12.yyyy, r6.xyzz, r13.xyzz
mad r15.xyz_, r12.xxxx, r5.xyzz, r14.xyzz
mov r18.xyz_, r15.xyzx
mov r19, r16
mov interp0.xyz_, r18
mov interp1.xy__, r17
mov pos0, r19
