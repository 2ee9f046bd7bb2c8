fragment
def c8, 0.05, 2, 0, 0
defliteral l0, 0x4, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
mov r0.xyz_, c8.xxxx
mov r1.x___, r0.0000
loop i0
  ilt r4.x___, r1.xxxx, l0.xxxx
  if_z r4.xxxx
    break
  endif
  itof r4.x___, r1.xxxx
  mad r5.x___, r4.xxxx, c8.yyyy, r0.0000
  mova a0.x___, r5.xxxx
  mov r6.x___, c[a0.x+1].wwww
  inot r7.x___, r6.xxxx
  if_nz r7.xxxx
    iadd r8.x___, r1.xxxx, l0.yyyy
    mov r1.x___, r8.xxxx
    continue
  endif
  itof r4.x___, r1.xxxx
  mad r5.x___, r4.xxxx, c8.yyyy, r0.0000
  mov r6.xy__, interp0.xyxx
  mov r6.__z_, r0.0000
  mova a0.x___, r5.xxxx
  mov r7.xyz_, c[a0.x+0].xyzz
  sub r8.xyz_, r7.xyzz, r6.xyzz
  mov r2.xyz_, r8.xyzx
  len r4.x___, r2.xyz0
  mov r3.x___, r4.xxxx
  itof r4.x___, r1.xxxx
  mad r5.x___, r4.xxxx, c8.yyyy, r0.0000
  div(0x3) r6.xyz_, r2.xyzz, r3.xxxx
  dp3 r7.x___, r0.0011, r6.xyzz
  max r8.x___, r7.xxxx, r0.0000
  mova a0.x___, r5.xxxx
  mov r9.xyz_, c[a0.x+1].xyzz
  mul r10.xyz_, r9.xyzz, r8.xxxx
  mul r11.x___, r3.xxxx, r3.xxxx
  add r12.x___, r0.1111, r11.xxxx
  div(0x3) r13.xyz_, r10.xyzz, r12.xxxx
  add r14.xyz_, r0.xyzz, r13.xyzz
  mov r0.xyz_, r14.xyzx
  iadd r4.x___, r1.xxxx, l0.yyyy
  mov r1.x___, r4.xxxx
endloop
mov r4.xyz_, r0.xyzx
mov r4.___w, r0.1111
mov r15, r4
mov r16, r15
mov pcolor0, r16
