fragment
def c4, 2, 0.5, 0.25, 0.0625
def c5, 0.4, 8, 0, 0
defliteral l0, 0x1, 0x2, 0x3, 0xffffffff
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
add r8.x___, interp0.xxxx, r0.1111
mul r9.x___, r8.xxxx, c4.xxxx
ftoi r10.x___, r9.xxxx
mov r0.x___, r10.xxxx
itof r8.x___, r0.xxxx
mad r9.x___, r8.xxxx, r0.1111, r0.0000
mova a0.x___, r9.xxxx
mov r10, c[a0.x+0]
mov r1, r10
mov r2, c0
mov r3, c1
mov r4, c2
mov r5, c3
ieq r8.x___, r0.xxxx, r0.0000
ieq r9.x___, r0.xxxx, l0.xxxx
ieq r10.x___, r0.xxxx, l0.yyyy
ieq r11.x___, r0.xxxx, l0.zzzz
cmov_logical r12, r8.xxxx, c4.yyyy, r2
mov r2, r12
cmov_logical r12, r9.xxxx, c4.yyyy, r3
mov r3, r12
cmov_logical r12, r10.xxxx, c4.yyyy, r4
mov r4, r12
cmov_logical r12, r11.xxxx, c4.yyyy, r5
mov r5, r12
mov r6.x___, r0.0000
add r8.x___, interp0.yyyy, r0.1111
mov r7.x___, r8.xxxx
mov r8.x___, r0.0000
loop i0
  loop i0
    lt r9.x___, c4.zzzz, r7.xxxx
    if_z r9.xxxx
      mov r8.x___, l0.wwww
      break
    endif
    mul r9.x___, r7.xxxx, c4.yyyy
    mov r7.x___, r9.xxxx
    iadd r9.x___, r6.xxxx, l0.xxxx
    mov r6.x___, r9.xxxx
  endloop
  if_nz r8.xxxx
    break
  endif
endloop
mov r8.x___, r0.0000
loop i0
  loop i0
    add r9.x___, r7.xxxx, c4.wwww
    mov r7.x___, r9.xxxx
    lt r9.x___, r7.xxxx, c5.xxxx
    if_z r9.xxxx
      mov r8.x___, l0.wwww
      break
    endif
  endloop
  if_nz r8.xxxx
    break
  endif
endloop
add r8.x___, interp0.yyyy, r0.1111
mul r9.x___, r8.xxxx, c4.xxxx
ftoi r10.x___, r9.xxxx
ieq r11.x___, r10.xxxx, r0.0000
ieq r12.x___, r10.xxxx, l0.xxxx
ieq r13.x___, r10.xxxx, l0.yyyy
ieq r14.x___, r10.xxxx, l0.zzzz
mov r15.x___, r5.yyyy
cmov_logical r16.x___, r11.xxxx, r2.yyyy, r15.xxxx
mov r15.x___, r16.xxxx
cmov_logical r16.x___, r12.xxxx, r3.yyyy, r15.xxxx
mov r15.x___, r16.xxxx
cmov_logical r16.x___, r13.xxxx, r4.yyyy, r15.xxxx
mov r15.x___, r16.xxxx
itof r16.x___, r6.xxxx
div(0x3) r17.x___, r16.xxxx, c5.yyyy
mov r18.x___, r1.xxxx
mov r18._y__, r15.xxxx
mov r18.__z_, r17.xxxx
mov r18.___w, r7.xxxx
mov r19, r18
mov r20, r19
mov pcolor0, r20
