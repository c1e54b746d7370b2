# VERSION.EXE MAJOR MINOR: stays resident in front of INT 21h and answers
# function 30h (get DOS version) with the version a DOS setting names
# (DOS_VERSION=4.00 gives "4 0"), for tools built for or checking another
# DOS than DOSBox's 5.00. A small .EXE (exe.inc), loaded into upper
# memory.
  .code16
  .text
  .include "exe.inc"
  .globl _start
_start:
  jmp install

old_int21: .word 0, 0
version: .word 0  # AL: the major version, AH: the minor

# DOS's own answer, with AX alone changed: BH (the OEM number, or with
# AL=01h the version flags), BL and CX (the serial number) are DOSBox's.
handler:
  cmp $0x30, %ah
  jne 1f
  pushf
  lcall *%cs:old_int21
  mov %cs:version, %ax
  iret
1:
  ljmp *%cs:old_int21

# BL: the decimal number after blanks at SI.
number:
  xor %bl, %bl
2:
  lodsb
  cmp $' ', %al
  je 2b
3:
  cmp $'0', %al
  jb 4f
  cmp $'9', %al
  ja 4f
  sub $'0', %al
  mov %al, %bh
  mov %bl, %al
  mov $10, %ah
  mul %ah
  add %bh, %al
  mov %al, %bl
  lodsb
  jmp 3b
4:
  dec %si
  ret

install:
  mov $0x81, %si
  call number
  mov %bl, version
  call number
  mov %bl, version + 1
  mov $0x3521, %ax
  int $0x21
  mov %bx, old_int21
  mov %es, old_int21 + 2
  mov $0x2521, %ax
  mov $handler, %dx
  int $0x21
  stay_resident_to install
  .balign 16
exe_end:
