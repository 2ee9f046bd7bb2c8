fragment
def c17, 0.5, 2, 0.1, 0.15
defliteral l0, 0x8, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
mul r8.xy__, interp0.xyyy, c17.xxxx
mov r9.xy__, r8.xyxx
mov r9.__z_, r0.1111
nrm(0x3) r10.xyz_, r9.xyz0
mov r0.xyz_, r10.xyzx
mov r1.xyz_, r0.0010
mov r2.xyz_, r0.0000
mov r3.x___, r0.0000
loop i0
  ilt r8.x___, r3.xxxx, l0.xxxx
  if_z r8.xxxx
    break
  endif
  itof r8.x___, r3.xxxx
  mad r9.x___, r8.xxxx, c17.yyyy, r0.0000
  mov r10.xy__, interp0.xyxx
  mov r10.__z_, r0.0000
  mova a0.x___, r9.xxxx
  mov r11.xyz_, c[a0.x+0].xyzz
  sub r12.xyz_, r11.xyzz, r10.xyzz
  nrm(0x3) r13.xyz_, r12.xyz0
  mov r4.xyz_, r13.xyzx
  add r8.xyz_, r4.xyzz, r1.xyzz
  nrm(0x3) r9.xyz_, r8.xyz0
  mov r5.xyz_, r9.xyzx
  dp3 r8.x___, r0.xyzz, r4.xyzz
  max r9.x___, r8.xxxx, r0.0000
  mov r6.x___, r9.xxxx
  lt r9.x___, r0.0000, r6.xxxx
  if_nz r9.xxxx
    dp3 r10.x___, r0.xyzz, r5.xyzz
    max r11.x___, r10.xxxx, r0.0000
    pow r12.x___, r11.xxxx, c16.xxxx
    mov r8.x___, r12.xxxx
  else
    mov r8.x___, r0.0000
  endif
  mov r7.x___, r8.xxxx
  itof r8.x___, r3.xxxx
  mad r9.x___, r8.xxxx, c17.yyyy, r0.0000
  mul r10.x___, r6.xxxx, c17.zzzz
  mul r11.x___, r7.xxxx, c17.wwww
  add r12.x___, r10.xxxx, r11.xxxx
  mova a0.x___, r9.xxxx
  mov r13.xyz_, c[a0.x+1].xyzz
  mul r14.xyz_, r13.xyzz, r12.xxxx
  add r15.xyz_, r2.xyzz, r14.xyzz
  mov r2.xyz_, r15.xyzx
  iadd r8.x___, r3.xxxx, l0.yyyy
  mov r3.x___, r8.xxxx
endloop
mov r8.xyz_, r2.xyzx
mov r8.___w, r0.1111
mov r16, r8
mov r17, r16
mov pcolor0, r17
