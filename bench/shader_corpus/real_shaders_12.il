fragment
def c0, 0.5, 0.125, 9, 0
defliteral l0, 0xffffffff, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
dclres(0xa00)
dclres(0xa01)
mov r13.x___, r0.0000
mul r5.xy__, interp0.xyyy, c0.xxxx
add r6.xy__, r5.xyyy, c0.xxxx
mov r0.xy__, r6.xyxx
sample r5, r0.xyyy
mov r1, r5
lt r5.x___, r1.wwww, c0.xxxx
if_nz r5.xxxx
  mov r13.x___, -r0.1111
endif
mov r2.x___, r0.0000
mov r3.x___, l0.xxxx
loop i0
  ige r5.x___, l0.yyyy, r3.xxxx
  if_z r5.xxxx
    break
  endif
  mov r4.x___, l0.xxxx
  loop i0
    ige r5.x___, l0.yyyy, r4.xxxx
    if_z r5.xxxx
      break
    endif
    itof r5.x___, r4.xxxx
    itof r6.x___, r3.xxxx
    mov r7.x___, r5.xxxx
    mov r7._y__, r6.xxxx
    mul r8.xy__, r7.xyyy, c0.yyyy
    add r9.xy__, r0.xyyy, r8.xyyy
    mov r10.xy__, r9.xyxx
    mov r10.__z_, c0.xxxx
    mov r16.x___:sat, r10.zzzz
    sample(0x1) r17, r10.xyzz
    sub r18.x___, r16, r17
    cmp(le) r18.x___, r18, r0.1111, c1
    mov r11, r18.xxx1
    add r12.x___, r2.xxxx, r11.xxxx
    mov r2.x___, r12.xxxx
    iadd r5.x___, r4.xxxx, l0.yyyy
    mov r4.x___, r5.xxxx
  endloop
  iadd r5.x___, r3.xxxx, l0.yyyy
  mov r3.x___, r5.xxxx
endloop
div(0x3) r5.x___, r2.xxxx, c0.zzzz
mov r6.x___, r5.xxxx
mov r6._y__, r1.yyyy
mov r6.__z_, c0.xxxx
mov r6.___w, r0.1111
mov r14, r6
mov r15, r14
kill r13.xxxx
mov pcolor0, r15
