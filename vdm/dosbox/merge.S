# MERGE.COM: makes standard error a copy of standard output (or a file of
# its own, Y:\ERR), then runs a program with its command tail, writes that
# program's exit code into Y:\RC (in decimal, as zarvel-vdm reads it back:
# DOSBox's shell has no quick way to tell it) and ends with it.
# The program and tail come from Y:\MERGE.TXT ('M' or 'E', the program's
# name, a zero byte, then the tail), so that the tail can hold all 126 characters
# DOS allows; without that file, from MERGE.COM's own tail (the first word
# is the program). As COMMAND.COM does, the program's two FCBs are parsed
# from its own tail. Built as a flat binary at 0x100.
  .code16
  .text
  .globl _start
_start:
  mov $stack_top, %sp
  # Give back the memory above us, so the program has room to load.
  mov $0x4a, %ah
  mov $((stack_top - _start + 0x100 + 15) / 16), %bx
  int $0x21
  # The program and its tail from Y:\MERGE.TXT, when it is there.
  mov $0x3d00, %ax
  mov $merge_txt, %dx
  int $0x21
  jc from_own_tail
  mov %ax, %bx
  mov $0x3f, %ah
  mov $(file_buffer_end - file_buffer), %cx
  mov $file_buffer, %dx
  int $0x21
  pushf
  push %ax
  mov $0x3e, %ah
  int $0x21
  pop %cx
  popf
  jc from_own_tail
  # CX bytes: 'M' (standard error with the output) or 'E' (standard error
  # into Y:\ERR), the name up to its zero byte, then the tail.
  mov $file_buffer, %si
  test %cx, %cx
  jnz 2f
  jmp no_program
2:
  lodsb
  dec %cx
  cmp $'E', %al
  jne 3f
  call error_to_file
  jmp 4f
3:
  call error_to_output
4:
  mov $program, %di
copy_file_name:
  test %cx, %cx
  jnz 1f
  jmp no_program
1:
  lodsb
  dec %cx
  stosb
  test %al, %al
  jnz copy_file_name
  cmp $126, %cx
  jbe tail_fits
  mov $126, %cx
tail_fits:
  mov $child_tail + 1, %di
  mov %cl, child_tail
  rep movsb
  movb $'\r', (%di)
  jmp run

from_own_tail:
  call error_to_output
  # The program's name: the tail's first word.
  mov $0x81, %si
  xor %ch, %ch
  mov 0x80, %cl
  mov $program, %di
skip_blanks:
  jcxz no_program
  lodsb
  dec %cx
  cmp $' ', %al
  je skip_blanks
  cmp $'\t', %al
  je skip_blanks
copy_name:
  stosb
  jcxz name_done
  lodsb
  dec %cx
  cmp $' ', %al
  je name_done_back
  cmp $'\t', %al
  je name_done_back
  cmp $'\r', %al
  je name_done
  jmp copy_name
name_done_back:
  dec %si
  inc %cx
name_done:
  movb $0, (%di)
  # The rest of the tail, blank included, is the program's tail.
  mov $child_tail + 1, %di
  mov %cl, child_tail
  rep movsb
  movb $'\r', (%di)
run:
  # Its two FCBs from its own tail, as DOS gives them (function 29h,
  # leading separators skipped).
  mov $child_tail + 1, %si
  mov $fcb_a, %di
  mov $0x2901, %ax
  int $0x21
  mov $fcb_b, %di
  mov $0x2901, %ax
  int $0x21
  # Run it.
  mov %sp, saved_sp
  mov %cs, %ax
  mov %ax, env_seg_fix + 2
  mov %ax, fcb1 + 2
  mov %ax, fcb2 + 2
  mov $0x4b00, %ax
  mov $program, %dx
  mov $params, %bx
  int $0x21
  mov %cs, %bx
  mov %bx, %ds
  mov %bx, %es
  mov %bx, %ss
  mov saved_sp, %sp
  jc failed
  mov $0x4d, %ah
  int $0x21
  call write_code
  mov $0x4c, %ah
  int $0x21
failed:
no_program:
  mov $0x40, %ah
  mov $2, %bx
  mov $(message_end - message), %cx
  mov $message, %dx
  int $0x21
  mov $1, %al
  call write_code
  mov $0x4c01, %ax
  int $0x21

# The exit code in AL into Y:\RC, made anew, as decimal digits and CR LF;
# AL is kept.
write_code:
  push %ax
  mov $rc_digits_end, %di
  xor %ah, %ah
1:
  mov $10, %cl
  div %cl
  add $'0', %ah
  dec %di
  mov %ah, (%di)
  xor %ah, %ah
  test %al, %al
  jnz 1b
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $rc_txt, %dx
  int $0x21
  jc 2f
  mov %ax, %bx
  mov $0x40, %ah
  mov $rc_digits_end + 2, %cx
  sub %di, %cx
  mov %di, %dx
  int $0x21
  mov $0x3e, %ah
  int $0x21
2:
  pop %ax
  ret

# Handle 2 becomes a copy of handle 1.
error_to_output:
  push %cx
  mov $0x46, %ah
  mov $1, %bx
  mov $2, %cx
  int $0x21
  pop %cx
  ret

# Handle 2 becomes Y:\ERR, made anew.
error_to_file:
  push %cx
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $err_txt, %dx
  int $0x21
  jc 1f
  mov %ax, %bx
  mov $0x46, %ah
  mov $2, %cx
  int $0x21
  mov $0x3e, %ah
  int $0x21
1:
  pop %cx
  ret

message: .ascii "Bad command or file name\r\n"
message_end:
saved_sp: .word 0
# EXEC parameter block: environment (0: ours), tail, two FCBs.
params:
  .word 0
env_seg_fix:
  .word child_tail, 0
fcb1:
  .word fcb_a, 0
fcb2:
  .word fcb_b, 0
merge_txt: .asciz "Y:\\MERGE.TXT"
err_txt: .asciz "Y:\\ERR"
rc_txt: .asciz "Y:\\RC"
rc_digits: .ascii "000"
rc_digits_end: .ascii "\r\n"
fcb_a: .space 37
fcb_b: .space 37
child_tail: .space 130
program: .space 130
file_buffer: .space 260
file_buffer_end:
  .space 256
stack_top:
