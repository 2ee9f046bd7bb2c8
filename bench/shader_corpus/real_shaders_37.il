fragment
def c4, 2, 0.25, 0.5, 0
dclinput(0x1ff) interp0
mov r7.xyz_, c0.xyzx
mov r8.xyz_, c1.xyzx
mov r9.xyz_, c2.xyzx
mov r0.xyz_, r7.xyzx
mov r1.xyz_, r8.xyzx
mov r2.xyz_, r9.xyzx
mov r7.xy__, r0.xyxx
mov r8.xy__, r1.xyxx
div(0x3) r11.xy__, r7.xyyy, c4.xxxx
mov r9.xy__, r11.xyxx
div(0x3) r11.xy__, r8.xyyy, c4.xxxx
mov r10.xy__, r11.xyxx
mov r3.xy__, r9.xyxx
mov r4.xy__, r10.xyxx
mul r10.xyz_, c4.0000, r2.xyzz
mad r11.xyz_, c4.0000, r1.xyzz, r10.xyzz
mad r12.xyz_, c4.xxxx, r0.xyzz, r11.xyzz
mov r7.xyz_, r12.xyzx
mul r10.xyz_, c4.0000, r2.xyzz
mad r11.xyz_, c4.xxxx, r1.xyzz, r10.xyzz
mad r12.xyz_, c4.0000, r0.xyzz, r11.xyzz
mov r8.xyz_, r12.xyzx
mul r10.xyz_, c4.xxxx, r2.xyzz
mad r11.xyz_, c4.0000, r1.xyzz, r10.xyzz
mad r12.xyz_, c4.0000, r0.xyzz, r11.xyzz
mov r9.xyz_, r12.xyzx
mov r0.xyz_, r7.xyzx
mov r1.xyz_, r8.xyzx
mov r2.xyz_, r9.xyzx
mov r7.xy__, interp0.xyxx
mov r7.__z_, r0.0000
sub r8.xyz_, r1.xyzz, r7.xyzz
mov r1.xyz_, r8.xyzx
mov r7.xy__, interp0.xyxx
mov r7.__z_, r0.1111
dp3 r9.x___, r0.xyzz, r7.xyzz
mov r8.x___, r9.xxxx
dp3 r9.x___, r1.xyzz, r7.xyzz
mov r8._y__, r9.xxxx
dp3 r9.x___, r2.xyzz, r7.xyzz
mov r8.__z_, r9.xxxx
mov r5.xyz_, r8.xyzx
mul r7.xy__, interp0.yyyy, r4.xyyy
mad r8.xy__, interp0.xxxx, r3.xyyy, r7.xyyy
mul r11.xy__, r3.xyyy, r3.xyyy
mov r9.xy__, r11.xyxx
mul r11.xy__, r4.xyyy, r4.xyyy
mov r10.xy__, r11.xyxx
add r11.xy__, r8.xyyy, r10.xyyy
mov r6.xy__, r11.xyxx
mul r7.xyz_, r5.xyzz, c4.yyyy
add r8.xyz_, r7.xyzz, c4.zzzz
add r9.x___, r6.xxxx, r6.yyyy
add r10.x___, r9.xxxx, c4.zzzz
mov r11.xyz_, r8.xyzx
mov r11.___w, r10.xxxx
mov r13, r11
mov r14, r13
mov pcolor0, r14
