# TESTDOS.COM: a DOS program for the tests. Its command tail names what it
# does:
#   o N   write N numbered lines of 64 bytes to standard output
#   e     write a line to standard error, then one to standard output
#   x N   end with exit code N
#   c     copy standard input to standard output until its end
#   k     wait for a key
#   l     loop for ever
#   n N   compute: N times 65536 turns of a short loop
#   w N   wait N ticks of the BIOS clock (18.2 a second)
#   t IN OUT  "compile" IN into OUT as a DOS compiler does: through a
#         temporary file %TEMP%\ZTMP.$$$, held for a tenth of a second, so
#         that runs side by side with one TEMP spoil each other's work;
#         ends with exit code 2 when IN cannot be read
#   m     end with exit code 1 when XMS memory is there, else 0
#   v     write its environment, one variable a line
#   f     write the file names of its two FCBs, "[NAME    EXT][NAME    EXT]",
#         and its command tail's length, "L=NNN"
#   d     write DOS's date and time, "YYYY-MM-DD HH:MM:SS"
#   s N   write "first", wait N ticks of the BIOS clock, write "second"
#   r     stay resident, keeping its memory (a TSR)
#   h     point interrupt vector 60h at itself and end
  .code16
  .text
  .globl _start
_start:
  mov $0x81, %si
  call skip_blanks
  cmp $'o', %al
  je output
  cmp $'e', %al
  je both
  cmp $'x', %al
  je exit_with
  cmp $'c', %al
  je copy
  cmp $'k', %al
  je key
  cmp $'m', %al
  je xms
  cmp $'v', %al
  je environment
  cmp $'f', %al
  je fcbs
  cmp $'l', %al
  je forever
  cmp $'t', %al
  je compile
  cmp $'n', %al
  je compute
  cmp $'w', %al
  je wait_ticks
  cmp $'d', %al
  je date_time
  cmp $'s', %al
  je streamed
  cmp $'r', %al
  je resident
  cmp $'h', %al
  je hook
  xor %al, %al
  jmp done

streamed:
  call read_number
  push %bx
  mov $1, %bx
  mov $(second_line - first_line), %cx
  mov $first_line, %dx
  call write
  pop %bx
  xor %ah, %ah
  int $0x1a
  mov %dx, %bp
1:
  xor %ah, %ah
  int $0x1a
  mov %dx, %ax
  sub %bp, %ax
  cmp %bx, %ax
  jb 1b
  mov $1, %bx
  mov $(second_end - second_line), %cx
  mov $second_line, %dx
  call write
  xor %al, %al
  jmp done

resident:
  mov $0x3100, %ax
  mov $0x40, %dx
  int $0x21

hook:
  mov $0x2560, %ax
  mov $_start, %dx
  int $0x21
  xor %al, %al
  jmp done

# AL (0 to 99) as two digits at DI.
two_digits:
  aam
  add $0x3030, %ax
  mov %ah, (%di)
  mov %al, 1(%di)
  add $2, %di
  ret

date_time:
  mov $stamp, %di
  mov $0x2a, %ah
  int $0x21
  push %dx
  mov %cx, %ax
  mov $100, %bl
  div %bl
  push %ax
  call two_digits
  pop %ax
  mov %ah, %al
  call two_digits
  incw %di
  pop %dx
  push %dx
  mov %dh, %al
  call two_digits
  incw %di
  pop %dx
  mov %dl, %al
  call two_digits
  incw %di
  mov $0x2c, %ah
  int $0x21
  push %dx
  mov %ch, %al
  call two_digits
  incw %di
  mov %cl, %al
  call two_digits
  incw %di
  pop %dx
  mov %dh, %al
  call two_digits
  mov $1, %bx
  mov $(stamp_end - stamp), %cx
  mov $stamp, %dx
  call write
  xor %al, %al
  jmp done

forever:
  jmp forever

compute:
  call read_number
compute_outer:
  test %bx, %bx
  jz compute_done
  xor %cx, %cx
compute_inner:
  add %cx, %ax
  loop compute_inner
  dec %bx
  jmp compute_outer
compute_done:
  xor %al, %al
  jmp done

# The BIOS tick count at 0040:006C, read through INT 1Ah.
wait_ticks:
  call read_number
  xor %ah, %ah
  int $0x1a
  mov %dx, %bp
wait_more:
  xor %ah, %ah
  int $0x1a
  mov %dx, %ax
  sub %bp, %ax
  cmp %bx, %ax
  jb wait_more
  xor %al, %al
  jmp done

# A word of the tail at SI into DI, ended by a zero byte.
read_word:
  call skip_blanks
word_char:
  cmp $' ', %al
  jbe word_end
  stosb
  lodsb
  jmp word_char
word_end:
  movb $0, (%di)
  ret

compile:
  mov $source, %di
  call read_word
  mov $object, %di
  call read_word
  # The temporary file's name: %TEMP%, a backslash, ZTMP.$$$.
  mov 0x2c, %ax
  mov %ax, %es
  xor %di, %di
find_temp:
  cmpb $0, %es:(%di)
  je temp_missing
  cmpl $0x504d4554, %es:(%di)   # "TEMP"
  jne skip_variable
  cmpb $'=', %es:4(%di)
  je temp_found
skip_variable:
  cmpb $0, %es:(%di)
  je next_variable_t
  inc %di
  jmp skip_variable
next_variable_t:
  inc %di
  jmp find_temp
temp_found:
  add $5, %di
  mov $temp_name, %si
copy_temp:
  mov %es:(%di), %al
  test %al, %al
  jz temp_copied
  mov %al, (%si)
  inc %si
  inc %di
  jmp copy_temp
temp_copied:
  cmpb $'\\', -1(%si)
  je temp_sep
  movb $'\\', (%si)
  inc %si
temp_sep:
  mov $temp_file, %di
  xchg %si, %di
copy_leaf:
  lodsb
  mov %al, (%di)
  inc %di
  test %al, %al
  jnz copy_leaf
  push %ds
  pop %es
  jmp temp_ready
temp_missing:
  push %ds
  pop %es
  mov $temp_name, %di
  mov $temp_file, %si
  jmp copy_leaf
temp_ready:
  # Source into the temporary file.
  mov $source, %dx
  mov $temp_name, %bx
  call copy_file
  jc source_failed
  # Hold it a while: CX:DX microseconds.
  mov $0x86, %ah
  mov $1, %cx
  mov $0x86a0, %dx
  int $0x15
  # The temporary file into the object, then away with it.
  mov $temp_name, %dx
  mov $object, %bx
  call copy_file
  mov $0x41, %ah
  mov $temp_name, %dx
  int $0x21
  xor %al, %al
  jmp done
source_failed:
  mov $2, %al
  jmp done

# Copies the file named at DX into a new one named at BX; CF on failure.
copy_file:
  push %bx
  mov $0x3d00, %ax
  int $0x21
  pop %bx
  jc cf_failed
  mov %ax, in_handle
  mov %bx, %dx
  mov $0x3c00, %ax
  xor %cx, %cx
  int $0x21
  jc cf_failed
  mov %ax, out_handle
cf_block:
  mov $0x3f, %ah
  mov in_handle, %bx
  mov $512, %cx
  mov $buffer, %dx
  int $0x21
  jc cf_failed
  test %ax, %ax
  jz cf_done
  mov %ax, %cx
  mov $0x40, %ah
  mov out_handle, %bx
  mov $buffer, %dx
  int $0x21
  jc cf_failed
  jmp cf_block
cf_done:
  mov $0x3e, %ah
  mov in_handle, %bx
  int $0x21
  mov $0x3e, %ah
  mov out_handle, %bx
  int $0x21
  clc
  ret
cf_failed:
  stc
  ret

# The FCBs that DOS parsed from the tail: their 11-byte names at 5Dh, 6Dh.
fcbs:
  mov $'[', %al
  mov %al, fcb_line
  mov $0x5d, %si
  mov $fcb_line + 1, %di
  mov $11, %cx
  rep movsb
  mov $']', %al
  stosb
  mov $'[', %al
  stosb
  mov $0x6d, %si
  mov $11, %cx
  rep movsb
  mov $']', %al
  stosb
  # The tail's length in three decimal digits.
  mov $'L', %al
  stosb
  mov $'=', %al
  stosb
  xor %ah, %ah
  mov 0x80, %al
  mov $100, %bl
  div %bl
  add $'0', %al
  stosb
  mov %ah, %al
  xor %ah, %ah
  mov $10, %bl
  div %bl
  add $'0', %al
  stosb
  mov %ah, %al
  add $'0', %al
  stosb
  mov $'\r', %al
  stosb
  mov $'\n', %al
  stosb
  mov %di, %cx
  sub $fcb_line, %cx
  mov $1, %bx
  mov $fcb_line, %dx
  call write
  xor %al, %al
  jmp done

# AL: the first character after blanks at SI; SI is past it.
skip_blanks:
  lodsb
  cmp $' ', %al
  je skip_blanks
  cmp $'\t', %al
  je skip_blanks
  ret

# BX: the decimal number after blanks at SI.
read_number:
  call skip_blanks
  xor %bx, %bx
next_digit:
  cmp $'0', %al
  jb number_done
  cmp $'9', %al
  ja number_done
  sub $'0', %al
  xor %ah, %ah
  imul $10, %bx, %bx
  add %ax, %bx
  lodsb
  jmp next_digit
number_done:
  ret

# Writes CX bytes at DX to handle BX; ends with exit code 1 if it cannot.
write:
  mov $0x40, %ah
  push %cx
  int $0x21
  pop %cx
  jc write_failed
  cmp %cx, %ax
  jne write_failed
  ret
write_failed:
  mov $1, %al
  jmp done

output:
  call read_number
  mov %bx, count
  xor %bp, %bp
next_line:
  cmp count, %bp
  jae output_done
  # The line number in four hex digits at the start of the line.
  mov %bp, %ax
  mov $line + 3, %di
  mov $4, %cx
hex_digit:
  mov %al, %dl
  and $0x0f, %dl
  add $'0', %dl
  cmp $'9', %dl
  jbe hex_store
  add $('A' - '9' - 1), %dl
hex_store:
  mov %dl, (%di)
  dec %di
  shr $4, %ax
  loop hex_digit
  mov $1, %bx
  mov $64, %cx
  mov $line, %dx
  call write
  inc %bp
  jmp next_line
output_done:
  xor %al, %al
  jmp done

both:
  mov $2, %bx
  mov $(to_err_end - to_err), %cx
  mov $to_err, %dx
  call write
  mov $1, %bx
  mov $(to_out_end - to_out), %cx
  mov $to_out, %dx
  call write
  xor %al, %al
  jmp done

exit_with:
  call read_number
  mov %bl, %al
  jmp done

copy:
  mov $0x3f, %ah
  xor %bx, %bx
  mov $512, %cx
  mov $buffer, %dx
  int $0x21
  jc write_failed
  test %ax, %ax
  jz copy_done
  mov %ax, %cx
  mov $1, %bx
  mov $buffer, %dx
  call write
  jmp copy
copy_done:
  xor %al, %al
  jmp done

key:
  xor %ah, %ah
  int $0x16
  xor %al, %al
  jmp done

# The environment's segment is at 2Ch in the PSP: strings ended by a NUL,
# the last one followed by another NUL.
environment:
  mov 0x2c, %ax
  mov %ax, %es
  xor %di, %di
next_variable:
  cmpb $0, %es:(%di)
  je environment_done
  mov %di, %si
  xor %cx, %cx
measure:
  cmpb $0, %es:(%di)
  je measured
  inc %di
  inc %cx
  jmp measure
measured:
  push %ds
  push %es
  pop %ds
  mov %si, %dx
  mov $1, %bx
  mov $0x40, %ah
  int $0x21
  pop %ds
  mov $1, %bx
  mov $2, %cx
  mov $crlf, %dx
  call write
  inc %di
  jmp next_variable
environment_done:
  xor %al, %al
  jmp done

# The XMS driver answers 80h to the multiplex call 4300h.
xms:
  mov $0x4300, %ax
  int $0x2f
  cmp $0x80, %al
  mov $1, %al
  je done
  xor %al, %al

done:
  mov $0x4c, %ah
  int $0x21

to_err: .ascii "to stderr\r\n"
to_err_end:
crlf: .ascii "\r\n"
to_out: .ascii "to stdout\r\n"
to_out_end:
# 64 bytes: four hex digits, 58 characters of text, CR LF.
first_line: .ascii "first\r\n"
second_line: .ascii "second\r\n"
second_end:
stamp: .ascii "YYYY-MM-DD HH:MM:SS\r\n"
stamp_end:
line: .ascii "0000 the quick brown fox jumps over the lazy dog 0123456789ABC\r\n"
count: .word 0
buffer: .space 512

fcb_line: .space 40
source: .space 80
object: .space 80
temp_name: .space 96
temp_file: .asciz "ZTMP.$$$"
in_handle: .word 0
out_handle: .word 0
