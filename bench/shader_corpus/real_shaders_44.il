vertex
dclv v0
dclinput(0xff) interp0
mov r0.xy__, c0.xyxx
mov r0.__z_, r0.0000
mov r0.___w, r0.0000
add r1, v0, r0
mov r2, r1
mov r3.xy__, v0.xyxx
mov r4, c3.xxxx
mov r5, r2
mov interp0.xy__, r3
mov pos0, r5
