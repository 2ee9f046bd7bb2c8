fragment
mov r1, r0.0101
mov r2, r1
mov pcolor0, r2
