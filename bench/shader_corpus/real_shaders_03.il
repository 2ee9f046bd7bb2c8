vertex
dclv v0
dclinput(0xff) interp0
mov r1, v0
mov r2.xy__, v0.xyxx
mov r3, r1
mov interp0.xy__, r2
mov pos0, r3
