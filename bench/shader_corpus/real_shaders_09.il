vertex
def c16, 4, 3, 0, 0
dclv(0x1) v1
dclv v0
dclv(0x2) v2
ftoi r0.x___, v1.xxxx
itof r1.x___, r0.xxxx
mad r2.x___, r1.xxxx, c16.xxxx, r0.0000
mova a0.x___, r2.xxxx
mov r3, c[a0.x+3]
mul r4, v0.wwww, r3
mova a0.x___, r2.xxxx
mov r5, c[a0.x+2]
mad r6, v0.zzzz, r5, r4
mova a0.x___, r2.xxxx
mov r7, c[a0.x+1]
mad r8, v0.yyyy, r7, r6
mova a0.x___, r2.xxxx
mov r9, c[a0.x+0]
mad r10, v0.xxxx, r9, r8
mul r11, v2.xxxx, r10
sub r12.x___, r0.1111, v2.xxxx
ftoi r13.x___, v1.yyyy
itof r14.x___, r13.xxxx
mad r15.x___, r14.xxxx, c16.xxxx, r0.0000
mova a0.x___, r15.xxxx
mov r16, c[a0.x+3]
mul r17, v0.wwww, r16
mova a0.x___, r15.xxxx
mov r18, c[a0.x+2]
mad r19, v0.zzzz, r18, r17
mova a0.x___, r15.xxxx
mov r20, c[a0.x+1]
mad r21, v0.yyyy, r20, r19
mova a0.x___, r15.xxxx
mov r22, c[a0.x+0]
mad r23, v0.xxxx, r22, r21
mul r24, r12.xxxx, r23
add r25, r11, r24
mov r26, r25
div(0x3) r0.x___, v1.yyyy, c16.yyyy
ftoi r1.x___, v1.xxxx
itof r2.x___, r1.xxxx
div(0x3) r3.x___, r2.xxxx, c16.yyyy
mov r4.x___, v2.xxxx
mov r4._y__, r0.xxxx
mov r4.__z_, r3.xxxx
mov r4.___w, r0.1111
mov r27, r4
mov r29, r27
mov r28, r26
mov pos0, r28
mov pricolor0:sat, r29
