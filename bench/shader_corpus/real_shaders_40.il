fragment
def c0, 1.5, 40, 1.07, 48
def c1, 0.5, 0, 0, 0
defliteral l0, 0x30, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
add r3.x___, interp0.xxxx, c0.xxxx
mov r0.x___, r3.xxxx
mov r1.x___, r0.0000
mov r2.x___, r0.0000
loop i0
  ilt r3.x___, r2.xxxx, l0.xxxx
  if_z r3.xxxx
    break
  endif
  lt r3.x___, c0.yyyy, r0.xxxx
  if_nz r3.xxxx
    break
  endif
  mul r3.x___, r0.xxxx, c0.zzzz
  mov r0.x___, r3.xxxx
  iadd r3.x___, r1.xxxx, l0.yyyy
  mov r1.x___, r3.xxxx
  iadd r3.x___, r2.xxxx, l0.yyyy
  mov r2.x___, r3.xxxx
endloop
itof r3.x___, r1.xxxx
div(0x3) r4.x___, r3.xxxx, c0.wwww
mov r5.x___, r4.xxxx
mov r5._y__, c1.xxxx
mov r5.__z_, r0.0000
mov r5.___w, r0.1111
mov r6, r5
mov r7, r6
mov pcolor0, r7
