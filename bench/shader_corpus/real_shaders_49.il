fragment
def c0, 0.5, 0.25, 0.0625, 9
defliteral l0, 0xfffffffc, 0x4, 0x1, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) interp0
dclres(0xa00)
dclres(0xa01)
mul r4.xy__, interp0.xyyy, c0.xxxx
add r5.xy__, r4.xyyy, c0.xxxx
mov r0.xy__, r5.xyxx
sample r4, r0.xyyy
mul r5.x___, r4.xxxx, c0.yyyy
mov r6.x___, r5.xxxx
mov r6._y__, r0.0000
add r7.xy__, r0.xyyy, r6.xyyy
mov r1.xy__, r7.xyxx
mov r2, r0.0000
mov r3.x___, l0.xxxx
loop i0
  ige r4.x___, l0.yyyy, r3.xxxx
  if_z r4.xxxx
    break
  endif
  itof r4.x___, r3.xxxx
  mul r5.x___, r4.xxxx, c0.zzzz
  mov r6.x___, r0.0000
  mov r6._y__, r5.xxxx
  add r7.xy__, r1.xyyy, r6.xyyy
  sample(0x1) r8, r7.xyyy
  add r9, r2, r8
  mov r2, r9
  iadd r4.x___, r3.xxxx, l0.zzzz
  mov r3.x___, r4.xxxx
endloop
div(0x3) r4, r2, c0.wwww
mov r10, r4
mov r11, r10
mov pcolor0, r11
