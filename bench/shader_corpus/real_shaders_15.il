vertex
dclv(0x1) v1
dclv v0
dclinput(0xff) interp0
mov r1, v0
mov r2.xyz_, v1.xyzx
mov r3, r1
mov interp0.xyz_, r2
mov pos0, r3
