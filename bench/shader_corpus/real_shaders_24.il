fragment
dclinput(0x1ff) texcoord7
dclinput(0x1ff) pricolor0
mov r5, texcoord7.x001:abs
sub r1.x___, c1.zzzz, r5.xxxx
mul r2.x___, r1.xxxx, c1.wwww
clamp r3.x___, r2.xxxx, r0.0000, r0.1111
mov r0.x___, r3.xxxx
lrp r1, r0.xxxx, pricolor0, c0
mov r4, r1
mov r6, r4
mov pcolor0, r6
