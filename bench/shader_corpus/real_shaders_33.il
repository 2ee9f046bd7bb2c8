fragment
def c5, 0.25, 2, 0.5, -0.5
dclinput(0x1ff) interp0
mov r0, c0
mov r1, c1
mov r2.x___, c2.xxxx
mov r3.x___, c3.xxxx
lt r6.x___, r0.0000, interp0.xxxx
if_nz r6.xxxx
  mov r3.x___, c5.xxxx
endif
mul r6, r0, r2.xxxx
mul r7, r1, r3.xxxx
add r8, r6, r7
mov r4, r8
lt r7.x___, r0.0000, interp0.yyyy
if_nz r7.xxxx
  mov r6.x___, r0.1111
else
  mov r6.x___, c5.yyyy
endif
mov r7.xy__, c5.zwzz
mov r7.__z_, r6.xxxx
mov r5.xy__, r7.xyxx
mov r5.__z_, r7.zzzz
eq r8.xy__, r5.xyyy, c4.xyyy
and r9.x___, r8.xxxx, r8.yyyy
mov r7.x___, r9.xxxx
eq r8.x___, r5.zzzz, c4.zzzz
and r9.x___, r7.xxxx, r8.xxxx
mov r7.x___, r9.xxxx
if_nz r7.xxxx
  mov r6, r4
else
  mov r6, r4.zyxw
endif
mov r10, r6
mov r11, r10
mov pcolor0, r11
