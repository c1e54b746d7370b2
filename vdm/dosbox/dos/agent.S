# AGENT.EXE: what every DOSBox of ours runs once it has booted, a warm
# engine's and a cold run's alike, loaded into upper memory. It opens
# Y:\ZARVEL.REQ, where the preloaded object makes the DOSBox the run (a
# fork of a warm engine, or the cold DOSBox itself) and hands over the
# request; sets the DOS clock the request carries (DOS time stands still
# while an engine waits); takes the run's steps (DOSBox's RESCAN and
# MOUNT, the start directory); runs Y:\MERGE.EXE with Y:\IN, when there is
# one, as its input and Y:\OUT as its output, under the request's
# environment; and opens Y:\ZARVEL.REQ again, which ends the run.
#
# It does the steps itself, rather than through a second COMMAND.COM and a
# batch file, so that nothing of the run is left in conventional memory:
# it, MERGE.EXE and their environments are in upper memory, where there is
# any, and the program gets what it would get at DOSBox's own prompt.
#
# A request: 'R', the BIOS tick count (dword), the year (word), the month
# and the day (bytes), the size of the steps (word); the steps: a program
# and its tail (zero-ended strings) each, an empty string, and the start
# directory ("C:\SRC"); then the environment block (NAME=value strings,
# each ended by a zero byte, and one more zero byte).
  .code16
  .text
  .include "exe.inc"
  .globl _start
_start:
  keep_memory_to stack_top  # so that programs have room to load
  # And our environment: the programs get the request's.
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
  mov $11, %cx
  mov $request, %dx
  int $0x21
  jc quit
  cmp $11, %ax
  jb quit
  cmpb $'R', request
  jne quit
  mov request + 9, %cx
  cmp $(steps_end - steps - 1), %cx
  ja quit
  mov $0x3f, %ah
  mov $steps, %dx
  int $0x21
  jc quit
  cmp request + 9, %ax
  jne quit
  mov %ax, %si
  movb $0, steps(%si)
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

  # What we start, with the request's environment block, goes to upper
  # memory first (MERGE.EXE fits there; a .COM takes the largest block,
  # which is below). MERGE.EXE sets DOS's own choice again for the program.
  mov %cs, %ax
  mov $environment, %bx
  shr $4, %bx
  add %ax, %bx
  mov %bx, params
  mov %ax, params + 4
  mov %ax, params + 8
  mov %ax, params + 12
  mov $0x5803, %ax
  mov $1, %bx
  int $0x21
  mov $0x5801, %ax
  mov $0x80, %bx
  int $0x21

  # The steps say nothing: their output goes to NUL.
  mov $0x3d01, %ax
  mov $nul_device, %dx
  int $0x21
  jc 1f
  call as_handle_1
1:
  mov $steps, %si
next_step:
  cmpb $0, (%si)
  je steps_done
  mov %si, %dx
  call past_string
  # The tail: a blank, the step's text, CR, after its length.
  mov $tail + 1, %di
  movb $' ', (%di)
  inc %di
2:
  lodsb
  test %al, %al
  jz 3f
  cmp $(tail_end - 1), %di
  jae 2b
  mov %al, (%di)
  inc %di
  jmp 2b
3:
  movb $'\r', (%di)
  sub $(tail + 1), %di
  mov %di, %ax
  mov %al, tail
  mov %si, step_at
  call run
  mov step_at, %si
  jmp next_step

steps_done:
  # The start directory: its drive, then the directory on it.
  inc %si
  mov (%si), %dl
  and $0xdf, %dl
  sub $'A', %dl
  mov $0x0e, %ah
  int $0x21
  mov %si, %dx
  mov $0x3b, %ah
  int $0x21

  # MERGE.EXE with the run's input and output, and no tail. Without its
  # output the run ends here, as a failure, rather than lose it.
  mov $0x3d00, %ax
  mov $input_file, %dx
  int $0x21
  jc 4f
  xor %cx, %cx
  call as_handle
4:
  # Read and write: a read of it (the program's console, as it takes
  # handle 1 or 2 for one) reaches the preloaded object, which ends a
  # run that waits for a key nobody can type (preload.cc).
  mov $0x3d02, %ax
  mov $output_file, %dx
  int $0x21
  jc quit
  call as_handle_1
  movw $0x0d00, tail
  mov $merge_exe, %dx
  call run

  # The end of the run: this open does not come back.
  mov $0x3d00, %ax
  mov $req_file, %dx
  int $0x21

quit:
  mov $0x4c00, %ax
  int $0x21

# Runs the program DX names with the tail and the environment of params.
run:
  mov $params, %bx
  exec_program
  ret

# The handle in AX becomes handle CX (as_handle_1: handle 1).
as_handle_1:
  mov $1, %cx
as_handle:
  mov %ax, %bx
  push %bx
  mov $0x46, %ah
  int $0x21
  pop %bx
  mov $0x3e, %ah
  int $0x21
  ret

# SI past the zero-ended string it is at.
past_string:
  lodsb
  test %al, %al
  jnz past_string
  ret

req_file: .asciz "Y:\\ZARVEL.REQ"
warm_file: .asciz "Y:\\ZARVEL.WRM"
nul_device: .asciz "NUL"
input_file: .asciz "Y:\\IN"
output_file: .asciz "Y:\\OUT"
merge_exe: .asciz "Y:\\MERGE.EXE"
request: .space 16
step_at: .word 0
saved_sp: .word 0
tail: .space 128
tail_end:
# EXEC parameter block: environment segment, tail, two FCBs.
params:
  .word 0
  .word tail, 0
  .word fcb, 0
  .word fcb, 0
fcb: .space 37
steps: .space 576
steps_end:
  .balign 16
environment: .space 2048
environment_end:
  .space 256
stack_top:
exe_end:
