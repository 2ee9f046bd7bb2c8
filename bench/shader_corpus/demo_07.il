fragment
def c16, 700, 9, 18, 2
def c17, 6.2832, 0.55, 0.75, -2
def c18, 3, 0.05, 0.5, 0.55
def c19, 0.25, 0.76, 0, 0
def c20, 0.5, 0.65, 0.9, 0
defliteral l0, 0xffffffff, 0x1, 0x0, 0x0
def i0, 0xffff, 0x0, 0x1, 0x0
dclinput(0x1ff) texcoord0
dclinput(0x1ff) interp1
dclinput(0x1ff) interp2
dclinput(0x1ff) interp3
dclres(0xa00)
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
    sample r18, r17.xyzz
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
mul r12.x___, c16.zzzz, r7.xxxx
mul r13.x___, c16.wwww, r7.yyyy
add r14.x___, r12.xxxx, r13.xxxx
mul r15.x___, c17.xxxx, r14.xxxx
reduce_pi r16.x___, r15.xxxx
sin r17.x___, r16.xxxx
sub r18.x___, r17.xxxx, c17.yyyy
sub r19.x___, c17.zzzz, c17.yyyy
div(0x3) r20.x___:sat, r18.xxxx, r19.xxxx
mul r21.x___, r20.xxxx, r20.xxxx
mad r22.x___, r20.xxxx, c17.wwww, c18.xxxx
mul r23.x___, r21.xxxx, r22.xxxx
mov r10.x___, r23.xxxx
dp3 r12.x___, r8.xyzz, r9.xyzz
max r13.x___, r12.xxxx, r0.0000
sub r14.x___, r0.1111, r13.xxxx
pow r15.x___, r14.xxxx, c18.xxxx
mov r11.x___, r15.xxxx
lrp r12.xyz_, r10.xxxx, c19.1yxx, c18.yzww
mul r13.xyz_, r11.xxxx, c20.xyzz
add r14.xyz_, r12.xyzz, r13.xyzz
mov r6.xyz_, r14.xyzx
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
mad r11.x___, r9.xxxx, c17.wwww, c18.xxxx
mul r12.x___, r10.xxxx, r11.xxxx
lrp r13.xyz_, r12.xxxx, c0.xyzz, r5.xyzz
mov r14.xyz_, r13.xyzx
mov r14.___w, r0.1111
mov r24, r14
mov r25, r24
mov pcolor0, r25
