fragment
def c16, 700, 9, -2, 3
defliteral l0, 0xffffffff, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) texcoord0
dclinput(0x1ff) interp1
dclinput(0x1ff) interp2
dclinput(0x1ff) interp3
dclres(0xa00)
dclres(0xa01)
nrm(0x3) r6.xyz_, interp1.xyz0
mov r0.xyz_, r6.xyzx
nrm(0x3) r6.xyz_, interp2.-x-y-z0
mov r1.xyz_, r6.xyzx
nrm(0x3) r6.xyz_, c11.xyz0
mov r2.xyz_, r6.xyzx
mov r6.xyz_, c9.xyzx
mov r8.x___, r0.0000
mov r9.x___, l0.xxxx
loop i0
  ige r11.x___, l0.yyyy, r9.xxxx
  if_z r11.xxxx
    break
  endif
  mov r10.x___, l0.xxxx
  loop i0
    ige r11.x___, l0.yyyy, r10.xxxx
    if_z r11.xxxx
      break
    endif
    itof r11.x___, r9.xxxx
    itof r12.x___, r10.xxxx
    mov r13.x___, r11.xxxx
    mov r13._y__, r12.xxxx
    div(0x3) r14.xy__, r13.xyyy, c16.xxxx
    add r15.xy__, interp3.xyyy, r14.xyyy
    min r16.x___, interp3.zzzz, r0.1111
    mov r17.xy__, r15.xyxx
    mov r17.__z_, r16.xxxx
    sample(0x1) r18, r17.xyzz
    add r19.x___, r8.xxxx, r18.xxxx
    mov r8.x___, r19.xxxx
    iadd r11.x___, r10.xxxx, l0.yyyy
    mov r10.x___, r11.xxxx
  endloop
  iadd r11.x___, r9.xxxx, l0.yyyy
  mov r9.x___, r11.xxxx
endloop
div(0x3) r11.x___, r8.xxxx, c16.yyyy
mov r7.x___, r11.xxxx
mul r8.xyz_, r6.xyzz, r7.xxxx
mov r3.xyz_, r8.xyzx
add r6.xyz_, r2.xyzz, r1.xyzz
nrm(0x3) r7.xyz_, r6.xyz0
dp3 r8.x___, r0.xyzz, r7.xyzz
max r9.x___, r8.xxxx, r0.0000
pow r10.x___, r9.xxxx, c6.xxxx
mov r4.x___, r10.xxxx
mov r7.xy__, texcoord0.xyxx
mov r8.xyz_, r0.xyzx
mov r9.xyz_, r1.xyzx
sample r10, r7.xyyy
mov r6.xyz_, r10.xyzx
dp3 r7.x___, r0.xyzz, r2.xyzz
max r8.x___, r7.xxxx, r0.0000
mul r9.xyz_, r3.xyzz, r8.xxxx
add r10.xyz_, c7.xyzz, r9.xyzz
mul r11.xyz_, r6.xyzz, r10.xyzz
mov r5.xyz_, r11.xyzx
mul r6.xyz_, r3.xyzz, c5.xyzz
mul r7.xyz_, r6.xyzz, r4.xxxx
add r8.xyz_, r5.xyzz, r7.xyzz
mov r5.xyz_, r8.xyzx
len r6.x___, interp2.xyz0
sub r7.x___, r6.xxxx, c1.yyyy
sub r8.x___, c1.zzzz, c1.yyyy
div(0x3) r9.x___:sat, r7.xxxx, r8.xxxx
mul r10.x___, r9.xxxx, r9.xxxx
mad r11.x___, r9.xxxx, c16.zzzz, c16.wwww
mul r12.x___, r10.xxxx, r11.xxxx
lrp r13.xyz_, r12.xxxx, c0.xyzz, r5.xyzz
mov r14.xyz_, r13.xyzx
mov r14.___w, r0.1111
mov r20, r14
mov r21, r20
mov pcolor0, r21
