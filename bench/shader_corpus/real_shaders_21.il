fragment
def c0, 0.03, 1e+09, -1e+09, 0.5
def c1, 0.25, 4, 15, 0
defliteral l0, 0x4, 0x1, 0x2, 0x3
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
add r6.x___, interp0.yyyy, c0.xxxx
mul r7.x___, interp0.xxxx, interp0.yyyy
mov r8.x___, interp0.xxxx
mov r9.x___, -interp0.xxxx
mov r10.x___, r6.xxxx
mov r11.x___, r7.xxxx
mov r0.x___, r8.xxxx
mov r1.x___, r9.xxxx
mov r2.x___, r10.xxxx
mov r3.x___, r11.xxxx
mov r6.x___, r0.xxxx
mov r7.x___, r1.xxxx
mov r8.x___, r2.xxxx
mov r9.x___, r3.xxxx
mov r10.x___, c0.yyyy
mov r10._y__, c0.zzzz
mov r11.xy__, r0.0000
mov r12.x___, r0.0000
loop i0
  ilt r13.x___, r12.xxxx, l0.xxxx
  if_z r13.xxxx
    break
  endif
  ieq r13.x___, r12.xxxx, r0.0000
  ieq r14.x___, r12.xxxx, l0.yyyy
  ieq r15.x___, r12.xxxx, l0.zzzz
  ieq r16.x___, r12.xxxx, l0.wwww
  mov r17.x___, r9.xxxx
  cmov_logical r18.x___, r13.xxxx, r6.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r14.xxxx, r7.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r15.xxxx, r8.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  mul r18.x___, r17.xxxx, c0.wwww
  add r19.x___, r18.xxxx, c1.xxxx
  ieq r20.x___, r12.xxxx, r0.0000
  ieq r21.x___, r12.xxxx, l0.yyyy
  ieq r22.x___, r12.xxxx, l0.zzzz
  ieq r23.x___, r12.xxxx, l0.wwww
  mov r24.x___, r19.xxxx
  cmov_logical r25.x___, r20.xxxx, r24.xxxx, r6.xxxx
  mov r6.x___, r25.xxxx
  cmov_logical r25.x___, r21.xxxx, r24.xxxx, r7.xxxx
  mov r7.x___, r25.xxxx
  cmov_logical r25.x___, r22.xxxx, r24.xxxx, r8.xxxx
  mov r8.x___, r25.xxxx
  cmov_logical r25.x___, r23.xxxx, r24.xxxx, r9.xxxx
  mov r9.x___, r25.xxxx
  ieq r13.x___, r12.xxxx, r0.0000
  ieq r14.x___, r12.xxxx, l0.yyyy
  ieq r15.x___, r12.xxxx, l0.zzzz
  ieq r16.x___, r12.xxxx, l0.wwww
  mov r17.x___, r9.xxxx
  cmov_logical r18.x___, r13.xxxx, r6.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r14.xxxx, r7.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r15.xxxx, r8.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  lt r18.x___, r17.xxxx, r10.xxxx
  if_nz r18.xxxx
    ieq r19.x___, r12.xxxx, r0.0000
    ieq r20.x___, r12.xxxx, l0.yyyy
    ieq r21.x___, r12.xxxx, l0.zzzz
    ieq r22.x___, r12.xxxx, l0.wwww
    mov r23.x___, r9.xxxx
    cmov_logical r24.x___, r19.xxxx, r6.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    cmov_logical r24.x___, r20.xxxx, r7.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    cmov_logical r24.x___, r21.xxxx, r8.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    mov r10.x___, r23.xxxx
    itof r19.x___, r12.xxxx
    mov r11.x___, r19.xxxx
  endif
  ieq r13.x___, r12.xxxx, r0.0000
  ieq r14.x___, r12.xxxx, l0.yyyy
  ieq r15.x___, r12.xxxx, l0.zzzz
  ieq r16.x___, r12.xxxx, l0.wwww
  mov r17.x___, r9.xxxx
  cmov_logical r18.x___, r13.xxxx, r6.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r14.xxxx, r7.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  cmov_logical r18.x___, r15.xxxx, r8.xxxx, r17.xxxx
  mov r17.x___, r18.xxxx
  lt r18.x___, r10.yyyy, r17.xxxx
  if_nz r18.xxxx
    ieq r19.x___, r12.xxxx, r0.0000
    ieq r20.x___, r12.xxxx, l0.yyyy
    ieq r21.x___, r12.xxxx, l0.zzzz
    ieq r22.x___, r12.xxxx, l0.wwww
    mov r23.x___, r9.xxxx
    cmov_logical r24.x___, r19.xxxx, r6.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    cmov_logical r24.x___, r20.xxxx, r7.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    cmov_logical r24.x___, r21.xxxx, r8.xxxx, r23.xxxx
    mov r23.x___, r24.xxxx
    mov r10._y__, r23.xxxx
    itof r19.x___, r12.xxxx
    mov r11._y__, r19.xxxx
  endif
  iadd r13.x___, r12.xxxx, l0.yyyy
  mov r12.x___, r13.xxxx
endloop
mov r0.x___, r6.xxxx
mov r1.x___, r7.xxxx
mov r2.x___, r8.xxxx
mov r3.x___, r9.xxxx
mov r4.x___, r10.xxxx
mov r4._y__, r10.yyyy
mov r5.xy__, r11.xyxx
mul r6.x___, r5.xxxx, c1.yyyy
add r7.x___, r6.xxxx, r5.yyyy
div(0x3) r8.x___, r7.xxxx, c1.zzzz
mov r9.x___, r4.xxxx
mov r9._y__, r4.yyyy
mov r9.__z_, r8.xxxx
mov r9.___w, r3.xxxx
mov r26, r9
mov r27, r26
mov pcolor0, r27
