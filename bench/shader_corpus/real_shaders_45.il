fragment
def c4, 2, 0.5, 0, 0
dclinput(0x1ff) interp0
mul r0.xy__, c0.xyyy, c4.xxxx
add r1.xy__, r0.xyyy, c4.yyyy
mul r2.x___, c2.xxxx, interp0.xxxx
add r3.x___, c1.xxxx, r2.xxxx
mov r4.xy__, r1.xyxx
mov r4.__z_, r3.xxxx
mov r4.___w, r0.1111
mov r5, r4
mov r6, r5
mov pcolor0, r6
