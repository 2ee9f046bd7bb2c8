fragment
dclinput(0x1ff) primcoord0
def c0, 2, 0, 0, 0
dclinput(0x1ff) pricolor0
dclres(0xa00)
mov r5, primcoord0
mov r3.x___, r0.0000
mul r1.xy__, r5.xyyy, c0.xxxx
sub r2.xy__, r1.xyyy, r0.1111
mov r0.xy__, r2.xyxx
dp2 r1.x___, r0.xyyy, r0.xyyy
lt r2.x___, r0.1111, r1.xxxx
if_nz r2.xxxx
  mov r3.x___, -r0.1111
endif
sample r1, r5.xyyy
mul r2, r1, pricolor0
mov r4, r2
mov r6, r4
kill r3.xxxx
mov pcolor0, r6
