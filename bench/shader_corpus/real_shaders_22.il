fragment
def c0, 4, 0.5, 64, 0
defliteral l0, 0x3, 0x8, 0x1, 0x2
defliteral l1, 0x7, 0x5, 0x4, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
add r6.x___, interp0.xxxx, r0.1111
mul r7.x___, r6.xxxx, c0.xxxx
ftoi r8.x___, r7.xxxx
mov r0.x___, r8.xxxx
add r6.x___, interp0.yyyy, r0.1111
mul r7.x___, r6.xxxx, c0.xxxx
ftoi r8.x___, r7.xxxx
mov r1.x___, r8.xxxx
mov r2.x___, r0.0000
mov r3.x___, r0.0000
mov r4.x___, r0.0000
loop i0
  ilt r6.x___, r4.xxxx, l0.xxxx
  if_z r6.xxxx
    break
  endif
  mov r5.x___, r0.0000
  loop i0
    ilt r6.x___, r5.xxxx, l0.yyyy
    if_z r6.xxxx
      break
    endif
    iadd r6.x___, r3.xxxx, l0.zzzz
    mov r3.x___, r6.xxxx
    iadd r6.x___, r5.xxxx, r4.xxxx
    ige r7.x___, r6.xxxx, r0.xxxx
    ieq r8.x___, r4.xxxx, r0.0000
    ieq r9.x___, r4.xxxx, l0.zzzz
    ieq r10.x___, r4.xxxx, l0.wwww
    mov r11.x___, l1.xxxx
    cmov_logical r12.x___, r8.xxxx, l0.xxxx, r11.xxxx
    mov r11.x___, r12.xxxx
    cmov_logical r12.x___, r9.xxxx, l1.yyyy, r11.xxxx
    mov r11.x___, r12.xxxx
    ige r12.x___, r5.xxxx, r11.xxxx
    ior r13.x___, r7.xxxx, r12.xxxx
    if_nz r13.xxxx
      break
    endif
    iadd r6.x___, r2.xxxx, r5.xxxx
    mov r2.x___, r6.xxxx
    iadd r6.x___, r5.xxxx, l0.zzzz
    mov r5.x___, r6.xxxx
  endloop
  imul r6.x___, r1.xxxx, l0.xxxx
  ilt r7.x___, r6.xxxx, r3.xxxx
  if_nz r7.xxxx
    break
  endif
  iadd r6.x___, r4.xxxx, l0.zzzz
  mov r4.x___, r6.xxxx
endloop
imax r6.x___, r2.xxxx, -r2.xxxx
imax r7.x___, l1.zzzz, -l1.zzzz
udiv r8.x___, r6.xxxx, r7.xxxx
ixor r9.x___, r2.xxxx, l1.zzzz
ilt r10.x___, r9.xxxx, r0.0000
inegate r11.x___, r8.xxxx
cmov_logical r12.x___, r10.xxxx, r11.xxxx, r8.xxxx
imul r13.x___, r12.xxxx, l1.zzzz
iadd r14.x___, r2.xxxx, -r13.xxxx
ieq r15.x___, r14.xxxx, r0.0000
ieq r16.x___, r14.xxxx, l0.zzzz
ieq r17.x___, r14.xxxx, l0.wwww
ieq r18.x___, r14.xxxx, l0.xxxx
mov r19.xyz_, r0.1101
cmov_logical r20.xyz_, r15.xxxx, r0.1000, r19.xyzz
mov r19.xyz_, r20.xyzx
cmov_logical r20.xyz_, r16.xxxx, r0.0100, r19.xyzz
mov r19.xyz_, r20.xyzx
cmov_logical r20.xyz_, r17.xxxx, r0.0011, r19.xyzz
mov r19.xyz_, r20.xyzx
mul r20.xyz_, r19.xyzz, c0.yyyy
itof r21.x___, r3.xxxx
div(0x3) r22.x___, r21.xxxx, c0.zzzz
add r23.xyz_, r20.xyzz, r22.xxxx
mov r24.xyz_, r23.xyzx
mov r24.___w, r0.1111
mov r25, r24
mov r26, r25
mov pcolor0, r26
