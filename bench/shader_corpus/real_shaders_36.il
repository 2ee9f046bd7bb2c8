fragment
def c0, 4, 0.5, 0.25, 0
defliteral l0, 0x3, 0x5, 0x0, 0x0
dclinput(0x1ff) interp0
add r4.xy__, interp0.xyyy, r0.1111
mul r5.xy__, r4.xyyy, c0.xxxx
ftoi r6.xy__, r5.xyyy
mov r0.xy__, r6.xyxx
ilt r4.xy__, r0.xyyy, l0.xyyy
mov r1.xy__, r4.xyxx
inot r4.xy__, r1.xyyy
mov r5.xy__, r1.xyxx
mov r5.__zw, r4.xxxy
mov r2, r5
mov r3, r0.0000
and r4.x___, r1.xxxx, r1.yyyy
and r5.x___, r4.xxxx, r0.1111
ior r6.x___, r1.xxxx, r1.yyyy
and r7.x___, r6.xxxx, r0.1111
mov r8.x___, r5.xxxx
mov r8._y__, r7.xxxx
mov r3.x_z_, r8.yxxx
if_nz r2.zzzz
  mov r4.x___, c0.yyyy
else
  mov r4.x___, c0.zzzz
endif
ieq r6.xy__, r0.xyyy, r0.yxxx
if_nz r6.xxxx
  mov r5.x___, r0.1111
else
  mov r5.x___, c0.yyyy
endif
mov r6.x___, r4.xxxx
mov r6._y__, r5.xxxx
add r7.xy__, r3.ywww, r6.xyyy
mov r3._y_w, r7.xxxy
mov r4.xy__, interp0.xyxx
mov r4.__z_, r0.0000
ge r5.xyz_, r4.xyzz, r0.0000
and r6.x___, r5.yyyy, r0.1111
mul r7.x___, r6.xxxx, c0.zzzz
add r8.x___, r3.yyyy, r7.xxxx
mov r3._y__, r8.xxxx
mov r9, r3
mov r10, r9
mov pcolor0, r10
