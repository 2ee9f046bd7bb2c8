vertex
def c5, 0.5, 0.1, 0.2, 0.3
def c6, 0.25, 0, 0, 0
dclv v0
dclinput(0xff) interp0
mov r18, v0
mul r9.xyz_, v0.yyyy, c1.xyzz
mad r10.xyz_, v0.xxxx, c0.xyzz, r9.xyzz
mov r0.xyz_, r10.xyzx
mul r9, r0.zzzz, c4
mad r10, r0.yyyy, c3, r9
mad r11, r0.xxxx, c2, r10
mov r1, r11
mov r9.xy__, v0.xyxx
mov r9.__z_, c5.xxxx
mov r9.___w, r0.1111
dp4 r11.x___, c2, r9
mov r10.x___, r11.xxxx
dp4 r11.x___, c3, r9
mov r10._y__, r11.xxxx
dp4 r11.x___, c4, r9
mov r10.__z_, r11.xxxx
mov r2.xyz_, r10.xyzx
mul r11.xyz_, c5.yzww, v0.xxxx
mov r9.xyz_, r11.xyzx
mul r12.xyz_, c5.yzww, v0.yyyy
mov r10.xyz_, r12.xyzx
mov r3.xyz_, r9.xyzx
mov r4.xyz_, r10.xyzx
mov r9.x___, c2.xxxx
mov r10.x___, c2.yyyy
mov r11.x___, c2.zzzz
mov r12.x___, c2.wwww
mov r9._y__, c3.xxxx
mov r10._y__, c3.yyyy
mov r11._y__, c3.zzzz
mov r12._y__, c3.wwww
mov r9.__z_, c4.xxxx
mov r10.__z_, c4.yyyy
mov r11.__z_, c4.zzzz
mov r12.__z_, c4.wwww
mov r5.xyz_, r9.xyzx
mov r6.xyz_, r10.xyzx
mov r7.xyz_, r11.xyzx
mov r8.xyz_, r12.xyzx
mul r9.xyz_, r1.xyzz, c6.xxxx
mul r10.xyz_, r2.xyzz, c5.zzzz
add r11.xyz_, r9.xyzz, r10.xyzz
add r12.xyz_, r11.xyzz, r4.xyzz
mul r13.xyz_, r8.xyzz, c5.yyyy
add r14.xyz_, r12.xyzz, r13.xyzz
mul r15.x___, r1.wwww, c6.xxxx
mov r16.xyz_, r14.xyzx
mov r16.___w, r15.xxxx
add r17, r16, c5.xxxx
mov r19, r17
mov r20, r18
mov interp0, r19
mov pos0, r20
