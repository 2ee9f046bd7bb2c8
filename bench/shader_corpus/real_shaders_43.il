fragment
def c0, 0.5, 0, 0, 0
dclinput(0x1ff) interp0
mul r0.x___, interp0.xxxx, c0.xxxx
add r1.x___, r0.xxxx, c0.xxxx
mov r2.x___, r0.1111
mov r2._y__, c0.xxxx
mov r2.__z_, r0.0000
mov r2.___w, r1.xxxx
mov r3, r2
mov r4, r3
mov pcolor0, r4
