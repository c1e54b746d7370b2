# KEYWAIT.EXE: stays resident in front of INT 16h, so that a program in a
# session without a keyboard (LINK asking for a library, MORE at the end
# of a screen) does not wait for a key for ever. A read that would wait
# (functions 00h and 10h) when no key is there creates Y:\KEYWAIT and ends
# the program with exit code 255; DOS's console reads come here too. A
# session with a keyboard (the terminal's) refuses Y:\KEYWAIT, and the
# read waits for its key.
# Status polls (01h, 11h), which tools use to look for Ctrl-Break, answer
# as they would: no key; a loop of them that does nothing else for a
# second is a wait too. A small .EXE (exe.inc), loaded into upper memory.
  .code16
  .text
  .include "exe.inc"
  .globl _start
_start:
  jmp install

old_int16: .word 0, 0
old_int21: .word 0, 0
marker: .asciz "Y:\\KEYWAIT"
# Polls for a key (01h, 11h) with no DOS call between them: the BIOS tick
# they began at and how many there were. A program that has polled for a
# second of DOS time, and thousands of times, doing nothing else (a menu
# waiting for its key) waits as a read does; one that polls now and then
# for Ctrl-Break while it works makes DOS calls, or polls far less.
polling: .byte 0
poll_since: .word 0
poll_count: .word 0

# Any DOS call is something else done: the polls count anew.
dos_call:
  movb $0, %cs:polling
  ljmp *%cs:old_int21

handler:
  cmp $0x00, %ah
  je would_wait
  cmp $0x10, %ah
  je would_wait
  cmp $0x01, %ah
  je poll
  cmp $0x11, %ah
  je poll
  ljmp *%cs:old_int16

# The BIOS's answer goes back with its flags (ZF set: no key), unless the
# polls have become a wait.
poll:
  pushf
  lcall *%cs:old_int16
  pushf
  jnz 3f
  push %ax
  push %ds
  mov $0x40, %ax
  mov %ax, %ds
  mov 0x6c, %ax
  pop %ds
  cmpb $0, %cs:polling
  jne 1f
  movb $1, %cs:polling
  mov %ax, %cs:poll_since
  movw $1, %cs:poll_count
  jmp 2f
1:
  cmpw $0xffff, %cs:poll_count
  je 4f
  incw %cs:poll_count
4:
  sub %cs:poll_since, %ax
  cmp $18, %ax
  jb 2f
  cmpw $10000, %cs:poll_count
  jb 2f
  movb $0, %cs:polling
  pop %ax
  popf
  jmp no_key
2:
  pop %ax
  popf
  lret $2
3:
  movb $0, %cs:polling
  popf
  lret $2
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
  mov $0x3521, %ax
  int $0x21
  mov %bx, old_int21
  mov %es, old_int21 + 2
  push %cs
  pop %ds
  mov $0x2521, %ax
  mov $dos_call, %dx
  int $0x21
  stay_resident_to install
  .balign 16
exe_end:
