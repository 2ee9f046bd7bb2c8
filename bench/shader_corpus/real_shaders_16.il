fragment
def c0, 0.5, 0, 0, 0
dclinput(0x1ff) interp0
dclinput(0x1ff) face0
lt r3.x___, r0.0000, face0.xxxx
if_nz r3.xxxx
  mov r2.xyz_, interp0.xyzx
else
  mov r2.xyz_, -interp0.xyzx
endif
mov r0.xyz_, r2.xyzx
nrm(0x3) r2.xyz_, r0.xyz0
dp3 r3.x___, r2.xyzz, r0.0011
mov r1.x___, r3.xxxx
lt r3.x___, r0.0000, face0.xxxx
if_nz r3.xxxx
  mov r4.x___, r1.xxxx
  mov r4._y__, r0.0000
  mov r4.__z_, c0.xxxx
  mov r4.___w, r0.1111
  mov r2, r4
else
  mov r5.x___, r0.0000
  mov r5._y__, r1.xxxx
  mov r5.__z_, c0.xxxx
  mov r5.___w, r0.1111
  mov r2, r5
endif
mov r6, r2
mov r7, r6
mov pcolor0, r7
