vertex
def c0, 0.25, 0.5, 0, 0
defliteral l0, 0x2, 0x1, 0x3, 0x4
defliteral l1, 0x5, 0x6, 0x7, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclv v0
mov r16, v0
mov r0.x___, r0.0000
loop i0
  ilt r1.x___, r0.xxxx, l0.xxxx
  if_z r1.xxxx
    break
  endif
  itof r1.x___, r0.xxxx
  mul r2.x___, c0.xxxx, r1.xxxx
  add r3.x___, c0.xxxx, r2.xxxx
  mul r4, v0, r3.xxxx
  add r5, r4, c0.yyyy
  ieq r6.x___, r0.xxxx, r0.0000
  ieq r7.x___, r0.xxxx, l0.yyyy
  ieq r8.x___, r0.xxxx, l0.xxxx
  ieq r9.x___, r0.xxxx, l0.zzzz
  ieq r10.x___, r0.xxxx, l0.wwww
  ieq r11.x___, r0.xxxx, l1.xxxx
  ieq r12.x___, r0.xxxx, l1.yyyy
  ieq r13.x___, r0.xxxx, l1.zzzz
  mov r14, r5
  cmov_logical r15, r6.xxxx, r14, r17
  mov r17, r15
  cmov_logical r15, r7.xxxx, r14, r18
  mov r18, r15
  cmov_logical r15, r8.xxxx, r14, r19
  mov r19, r15
  cmov_logical r15, r9.xxxx, r14, r20
  mov r20, r15
  cmov_logical r15, r10.xxxx, r14, r21
  mov r21, r15
  cmov_logical r15, r11.xxxx, r14, r22
  mov r22, r15
  cmov_logical r15, r12.xxxx, r14, r23
  mov r23, r15
  cmov_logical r15, r13.xxxx, r14, r24
  mov r24, r15
  iadd r1.x___, r0.xxxx, l0.yyyy
  mov r0.x___, r1.xxxx
endloop
mov r25, r16
mov r26, r17
mov r27, r18
mov pos0, r25
mov texcoord0, r26
mov texcoord1, r27
