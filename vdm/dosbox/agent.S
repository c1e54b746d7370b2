# AGENT.COM: what every DOSBox of ours runs once it has booted, a warm
# engine's and a cold run's alike. It opens Y:\ZARVEL.REQ, where the
# preloaded object makes the DOSBox the run (a fork of a warm engine, or
# the cold DOSBox itself) and hands over the request; sets the DOS clock
# the request carries (DOS time stands still while an engine waits); runs
# Y:\RUN.BAT under a fresh COMMAND.COM with the request's environment
# block; and opens Y:\ZARVEL.REQ again, which ends the run.
#
# A request: 'R', the BIOS tick count (dword), the year (word), the month
# and the day (bytes), then the environment block (NAME=value strings,
# each ended by a zero byte, and one more zero byte). Built as a flat
# binary at 0x100.
  .code16
  .text
  .globl _start
_start:
  mov $stack_top, %sp
  # Give back the memory above us, so that programs have room to load.
  mov $0x4a, %ah
  mov $((stack_top - _start + 0x100 + 15) / 16), %bx
  int $0x21
  # And our environment: COMMAND.COM gets the request's.
  push %es
  mov 0x2c, %es
  mov $0x49, %ah
  int $0x21
  pop %es

  # A warm engine computes a while first, so that DOSBox's cycles=max has
  # measured the host before the engine is forked for its runs (a fork
  # starts at the engine's speed). Only an engine's DOSBox can open
  # Y:\ZARVEL.WRM; what it holds is the number of BIOS ticks.
  mov $0x3d00, %ax
  mov $warm_file, %dx
  int $0x21
  jc requested
  mov %ax, %bx
  mov $0x3f, %ah
  mov $1, %cx
  mov $request, %dx
  int $0x21
  mov $0x3e, %ah
  int $0x21
  xor %ah, %ah
  int $0x1a
  mov %dx, %si
warm_up:
  xor %ah, %ah
  int $0x1a
  mov %dx, %ax
  sub %si, %ax
  cmp request, %al
  jb warm_up

requested:
  mov $0x3d00, %ax
  mov $req_file, %dx
  int $0x21
  jc quit
  mov %ax, %bx
  mov $0x3f, %ah
  mov $9, %cx
  mov $request, %dx
  int $0x21
  jc quit
  cmp $9, %ax
  jb quit
  cmpb $'R', request
  jne quit
  mov $0x3f, %ah
  mov $(environment_end - environment - 2), %cx
  mov $environment, %dx
  int $0x21
  jc quit
  mov %ax, %si
  movw $0, environment(%si)
  mov $0x3e, %ah
  int $0x21

  # The caller's time of day and date.
  mov request + 1, %dx
  mov request + 3, %cx
  mov $0x01, %ah
  int $0x1a
  mov request + 5, %cx
  mov request + 7, %dh
  mov request + 8, %dl
  mov $0x2b, %ah
  int $0x21

  # COMMAND.COM /C Y:\RUN.BAT, with the request's environment block.
  mov %cs, %ax
  mov $environment, %bx
  shr $4, %bx
  add %ax, %bx
  mov %bx, params
  mov %ax, params + 4
  mov %ax, params + 8
  mov %ax, params + 12
  mov $0x4b00, %ax
  mov $command_com, %dx
  mov $params, %bx
  int $0x21
  mov %cs, %bx
  mov %bx, %ds
  mov %bx, %es
  mov %bx, %ss
  mov $stack_top, %sp

  # The end of the run: this open does not come back.
  mov $0x3d00, %ax
  mov $req_file, %dx
  int $0x21

quit:
  mov $0x4c00, %ax
  int $0x21

req_file: .asciz "Y:\\ZARVEL.REQ"
warm_file: .asciz "Y:\\ZARVEL.WRM"
command_com: .asciz "Z:\\COMMAND.COM"
tail: .byte tail_end - tail - 2
  .ascii " /C Y:\\RUN.BAT\r"
tail_end:
request: .space 16
# EXEC parameter block: environment segment, tail, two FCBs.
params:
  .word 0
  .word tail, 0
  .word fcb, 0
  .word fcb, 0
fcb: .space 37
  .balign 16
environment: .space 2048
environment_end:
  .space 512
stack_top:
