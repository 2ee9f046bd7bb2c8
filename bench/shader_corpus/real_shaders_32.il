fragment
def c6, 7, 8, 0.5, 0
defliteral l0, 0x2, 0x3, 0xffffffff, 0x1
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
mov r1.x___, interp0.xxxx
mov r4.x___, r0.0000
mov r2.x___, r0.0000
loop i0
  ilt r5.x___, r2.xxxx, l0.xxxx
  if_z r5.xxxx
    break
  endif
  mov r3.x___, r0.0000
  loop i0
    ilt r5.x___, r3.xxxx, l0.yyyy
    if_z r5.xxxx
      break
    endif
    imul r5.x___, r2.xxxx, l0.yyyy
    iadd r6.x___, r5.xxxx, r3.xxxx
    itof r7.x___, r6.xxxx
    mad r8.x___, r7.xxxx, r0.1111, r0.0000
    mova a0.x___, r8.xxxx
    mov r9.x___, c[a0.x+0].xxxx
    lt r10.x___, r1.xxxx, r9.xxxx
    if_nz r10.xxxx
      imul r11.x___, r2.xxxx, l0.yyyy
      iadd r12.x___, r11.xxxx, r3.xxxx
      itof r13.x___, r12.xxxx
      mov r0.x___, r13.xxxx
      mov r4.x___, l0.zzzz
      break
    endif
    iadd r5.x___, r3.xxxx, l0.wwww
    mov r3.x___, r5.xxxx
  endloop
  if_nz r4.xxxx
    break
  endif
  iadd r5.x___, r2.xxxx, l0.wwww
  mov r2.x___, r5.xxxx
endloop
if_z r4.xxxx
  mov r0.x___, c6.xxxx
  mov r4.x___, l0.zzzz
endif
div(0x3) r1.x___, r0.xxxx, c6.yyyy
mov r2.x___, r1.xxxx
mov r4.x___, interp0.yyyy
mov r7.x___, r0.0000
mov r5.x___, r0.0000
loop i0
  ilt r8.x___, r5.xxxx, l0.xxxx
  if_z r8.xxxx
    break
  endif
  mov r6.x___, r0.0000
  loop i0
    ilt r8.x___, r6.xxxx, l0.yyyy
    if_z r8.xxxx
      break
    endif
    imul r8.x___, r5.xxxx, l0.yyyy
    iadd r9.x___, r8.xxxx, r6.xxxx
    itof r10.x___, r9.xxxx
    mad r11.x___, r10.xxxx, r0.1111, r0.0000
    mova a0.x___, r11.xxxx
    mov r12.x___, c[a0.x+0].xxxx
    lt r13.x___, r4.xxxx, r12.xxxx
    if_nz r13.xxxx
      imul r14.x___, r5.xxxx, l0.yyyy
      iadd r15.x___, r14.xxxx, r6.xxxx
      itof r16.x___, r15.xxxx
      mov r3.x___, r16.xxxx
      mov r7.x___, l0.zzzz
      break
    endif
    iadd r8.x___, r6.xxxx, l0.wwww
    mov r6.x___, r8.xxxx
  endloop
  if_nz r7.xxxx
    break
  endif
  iadd r8.x___, r5.xxxx, l0.wwww
  mov r5.x___, r8.xxxx
endloop
if_z r7.xxxx
  mov r3.x___, c6.xxxx
  mov r7.x___, l0.zzzz
endif
div(0x3) r4.x___, r3.xxxx, c6.yyyy
mov r5.x___, r2.xxxx
mov r5._y__, r4.xxxx
mov r5.__z_, c6.zzzz
mov r5.___w, r0.1111
mov r17, r5
mov r18, r17
mov pcolor0, r18
