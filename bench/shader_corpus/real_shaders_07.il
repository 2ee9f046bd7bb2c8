fragment
def c0, 2, 0, 0, 0
dclinput(0x1ff) interp0
dclinput(0x1ff) interp1
dclres(0xa00)
sample r1, interp1.xyyy
mul r2.xyz_, r1.xyzz, c0.xxxx
sub r3.xyz_, r2.xyzz, r0.1111
nrm(0x3) r4.xyz_, r3.xyz0
mov r0.xyz_, r4.xyzx
nrm(0x3) r1.xyz_, interp0.xyz0
dp3 r2.x___, r0.xyzz, r1.xyzz
max r3.x___, r2.xxxx, r0.0000
mov r4.xyz_, r3.xxxx
mov r4.___w, r0.1111
mov r5, r4
mov r6, r5
mov pcolor0, r6
