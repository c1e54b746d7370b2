# KEYWAIT.EXE: stays resident in front of INT 16h, so that a program in a
# session without a keyboard (LINK asking for a library, MORE at the end
# of a screen) does not wait for a key for ever. A read that would wait
# (functions 00h and 10h) when no key is there creates Y:\KEYWAIT and ends
# the program with exit code 255; DOS's console reads come here too. A
# session with a keyboard (the terminal's) refuses Y:\KEYWAIT, and the
# read waits for its key.
# Status polls (01h, 11h), which tools use to look for Ctrl-Break, answer
# as they would: no key. A small .EXE (exe.inc), loaded into upper memory.
  .code16
  .text
  .include "exe.inc"
  .globl _start
_start:
  jmp install

old_int16: .word 0, 0
marker: .asciz "Y:\\KEYWAIT"

handler:
  cmp $0x00, %ah
  je would_wait
  cmp $0x10, %ah
  je would_wait
  ljmp *%cs:old_int16
would_wait:
  push %ax
  mov $0x01, %ah
  pushf
  lcall *%cs:old_int16
  pop %ax
  jz no_key
  ljmp *%cs:old_int16
no_key:
  # Tell zarvel-vdm why, then end the program that waits.
  push %ax
  push %bx
  push %cx
  push %dx
  push %ds
  push %cs
  pop %ds
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $marker, %dx
  int $0x21
  jc has_keyboard
  mov %ax, %bx
  mov $0x3e, %ah
  int $0x21
end_program:
  mov $0x4cff, %ax
  int $0x21
has_keyboard:
  # A session with a keyboard refuses the marker: the key is the BIOS's
  # to wait for.
  pop %ds
  pop %dx
  pop %cx
  pop %bx
  pop %ax
  ljmp *%cs:old_int16

install:
  mov $0x3516, %ax
  int $0x21
  mov %bx, old_int16
  mov %es, old_int16 + 2
  mov $0x2516, %ax
  mov $handler, %dx
  int $0x21
  # Its environment goes back too: nothing resident reads it.
  mov %cs:0x2c, %es
  mov $0x49, %ah
  int $0x21
  # Keep the PSP and the code up to here; the rest goes back.
  mov $0x3100, %ax
  mov $((install - _start + 0x100 + 15) / 16), %dx
  int $0x21
  .balign 16
exe_end:
