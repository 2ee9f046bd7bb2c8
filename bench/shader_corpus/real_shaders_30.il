vertex
def c93, 3, 8, 0, 0
defliteral l0, 0xffffffff, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclv(0x1) v1
dclv v0
mov r19, v0
mul r3.xyz_, v1.zzzz, c91.xyzz
mad r4.xyz_, v1.yyyy, c90.xyzz, r3.xyzz
mad r5.xyz_, v1.xxxx, c89.xyzz, r4.xyzz
nrm(0x3) r6.xyz_, r5.xyz0
mov r0.xyz_, r6.xyzx
mov r1, c0
mov r2.x___, r0.0000
mov r3.x___, r0.0000
loop i0
  loop i0
    ilt r4.x___, r2.xxxx, c92.xxxx
    if_z r4.xxxx
      mov r3.x___, l0.xxxx
      break
    endif
    itof r4.x___, r2.xxxx
    mad r5.x___, r4.xxxx, c93.xxxx, r0.0000
    itof r6.x___, r2.xxxx
    mad r7.x___, r6.xxxx, c93.xxxx, r0.0000
    itof r8.x___, r2.xxxx
    mad r9.x___, r8.xxxx, c93.yyyy, r0.0000
    mova a0.x___, r9.xxxx
    mov r10.xyz_, c[a0.x+28].xyzz
    nrm(0x3) r11.xyz_, r10.xyz0
    dp3 r12.x___, r0.xyzz, r11.xyzz
    max r13.x___, r12.xxxx, r0.0000
    mova a0.x___, r7.xxxx
    mov r14, c[a0.x+2]
    mul r15, r14, r13.xxxx
    mova a0.x___, r5.xxxx
    mov r16, c[a0.x+1]
    add r17, r16, r15
    add r18, r1, r17
    mov r1, r18
    iadd r4.x___, r2.xxxx, l0.yyyy
    mov r2.x___, r4.xxxx
  endloop
  if_nz r3.xxxx
    break
  endif
endloop
mov r3.xyz_, r1.xyzx
mov r3.___w, r0.1111
mov r20, r3
mov r22, r20
mov r21, r19
mov pos0, r21
mov pricolor0:sat, r22
