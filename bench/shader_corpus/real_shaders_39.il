vertex
def c96, 4, 0, 0, 0
defliteral l0, 0x4, 0x1, 0x2, 0x3
def i0, 0xffff, 0x0, 0x1, 0x0
dclv(0x1) v1
dclv v0
dclv(0x2) v2
mov r0, r0.0000
mov r1.x___, r0.0000
loop i0
  ilt r2.x___, r1.xxxx, l0.xxxx
  if_z r2.xxxx
    break
  endif
  ieq r2.x___, r1.xxxx, r0.0000
  ieq r3.x___, r1.xxxx, l0.yyyy
  ieq r4.x___, r1.xxxx, l0.zzzz
  ieq r5.x___, r1.xxxx, l0.wwww
  mov r6.x___, v2.wwww
  cmov_logical r7.x___, r2.xxxx, v2.xxxx, r6.xxxx
  mov r6.x___, r7.xxxx
  cmov_logical r7.x___, r3.xxxx, v2.yyyy, r6.xxxx
  mov r6.x___, r7.xxxx
  cmov_logical r7.x___, r4.xxxx, v2.zzzz, r6.xxxx
  mov r6.x___, r7.xxxx
  ieq r7.x___, r1.xxxx, r0.0000
  ieq r8.x___, r1.xxxx, l0.yyyy
  ieq r9.x___, r1.xxxx, l0.zzzz
  ieq r10.x___, r1.xxxx, l0.wwww
  mov r11.x___, v1.wwww
  cmov_logical r12.x___, r7.xxxx, v1.xxxx, r11.xxxx
  mov r11.x___, r12.xxxx
  cmov_logical r12.x___, r8.xxxx, v1.yyyy, r11.xxxx
  mov r11.x___, r12.xxxx
  cmov_logical r12.x___, r9.xxxx, v1.zzzz, r11.xxxx
  mov r11.x___, r12.xxxx
  ftoi r12.x___, r11.xxxx
  itof r13.x___, r12.xxxx
  mad r14.x___, r13.xxxx, c96.xxxx, r0.0000
  mova a0.x___, r14.xxxx
  mov r15, c[a0.x+3]
  mul r16, v0.wwww, r15
  mova a0.x___, r14.xxxx
  mov r17, c[a0.x+2]
  mad r18, v0.zzzz, r17, r16
  mova a0.x___, r14.xxxx
  mov r19, c[a0.x+1]
  mad r20, v0.yyyy, r19, r18
  mova a0.x___, r14.xxxx
  mov r21, c[a0.x+0]
  mad r22, v0.xxxx, r21, r20
  mul r23, r6.xxxx, r22
  add r24, r0, r23
  mov r0, r24
  iadd r2.x___, r1.xxxx, l0.yyyy
  mov r1.x___, r2.xxxx
endloop
mov r25, r0
mov r2.xyz_, v2.xyzx
mov r2.___w, r0.1111
mov r26, r2
mov r28, r26
mov r27, r25
mov pos0, r27
mov pricolor0:sat, r28
