vertex
dclv v0
mov r0, v0.xy01
mov r1, v0.zw01
mad r2, r0, c0, c1
mad r3, r1, c2, c3
mad r4, r1, c4, c5
mov pos0, r2
mov texcoord0, r3
mov texcoord1, r4
