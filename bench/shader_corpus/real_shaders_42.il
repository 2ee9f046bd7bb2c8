fragment
def c2, 0.125, 8, 0.25, 0.5
defliteral l0, 0xffffffff, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
mov r0.x___, r0.0000
mov r1.x___, r0.0000
mov r3.x___, r0.0000
loop i0
  loop i0
    ilt r4.x___, r1.xxxx, c0.xxxx
    if_z r4.xxxx
      mov r3.x___, l0.xxxx
      break
    endif
    add r4.x___, r0.xxxx, c2.xxxx
    mov r0.x___, r4.xxxx
    iadd r4.x___, r1.xxxx, l0.yyyy
    mov r1.x___, r4.xxxx
  endloop
  if_nz r3.xxxx
    break
  endif
endloop
itof r3.x___, c0.yyyy
div(0x3) r4.x___, r3.xxxx, c2.yyyy
iadd r5.x___, c0.zzzz, -c0.xxxx
itof r6.x___, r5.xxxx
div(0x3) r7.x___, r6.xxxx, c2.yyyy
mov r8.x___, r0.xxxx
mov r8._y__, r4.xxxx
mov r8.__z_, r7.xxxx
mov r2.xyz_, r8.xyzx
if_nz c1.xxxx
  add r3.x___, r2.xxxx, c2.zzzz
  mov r2.x___, r3.xxxx
endif
if_nz c1.yyyy
  add r3.x___, r2.yyyy, c2.wwww
  mov r2._y__, r3.xxxx
endif
if_nz c1.zzzz
  sub r3.xyz_, r0.1111, r2.xyzz
  mov r2.xyz_, r3.xyzx
endif
lt r4.x___, r0.0000, interp0.xxxx
if_nz r4.xxxx
  mov r3.x___, r0.1111
else
  mov r3.x___, c2.wwww
endif
mov r4.xyz_, r2.xyzx
mov r4.___w, r3.xxxx
mov r9, r4
mov r10, r9
mov pcolor0, r10
