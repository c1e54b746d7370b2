# MERGE.COM: makes standard error a copy of standard output, then runs the
# program named first in its command tail with the rest of the tail, and
# ends with that program's exit code. Built as a flat binary at 0x100.
  .code16
  .text
  .globl _start
_start:
  mov $stack_top, %sp
  # Give back the memory above us, so the program has room to load.
  mov $0x4a, %ah
  mov $((stack_top - _start + 0x100 + 15) / 16), %bx
  int $0x21
  # Handle 2 becomes a copy of handle 1.
  mov $0x46, %ah
  mov $1, %bx
  mov $2, %cx
  int $0x21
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
  mov $0x4c, %ah
  int $0x21
failed:
no_program:
  mov $0x40, %ah
  mov $2, %bx
  mov $(message_end - message), %cx
  mov $message, %dx
  int $0x21
  mov $0x4c01, %ax
  int $0x21

message: .ascii "Bad command or file name\r\n"
message_end:
saved_sp: .word 0
# EXEC parameter block: environment (0: ours), tail, two FCBs.
params:
  .word 0
env_seg_fix:
  .word child_tail, 0
fcb1:
  .word 0x5c, 0
fcb2:
  .word 0x6c, 0
child_tail: .space 130
program: .space 130
  .space 256
stack_top:
