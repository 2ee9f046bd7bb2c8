fragment
def c0, 0.5, 0, 0, 0
dclinput(0x1ff) texcoord0
dclinput(0x1ff) texcoord1
dclres(0xa00)
dclres(0xa01)
mov r1.xy__, texcoord0.xyxx
mov r2.x___, c0.xxxx
sample r3, r1.xyyy
mul r4, r3, r2.xxxx
mov r0, r4
mov r1, r0
mov r3.xy__, texcoord1.xyxx
mov r4.x___, c0.xxxx
sample(0x1) r5, r3.xyyy
mul r6, r5, r4.xxxx
mov r2, r6
add r3, r1, r2
mov r7, r3
mov r8, r7
mov pcolor0, r8
