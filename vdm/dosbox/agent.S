# AGENT.COM: the loop a warm DOSBox engine runs. It waits for a request on
# the FIFO Y:\ENGINE\REQ (DOSBox's open of a host FIFO sleeps in the
# kernel until a client opens it: no CPU while idle), sets the DOS clock
# the request carries (DOS time stands still while DOSBox sleeps), runs
# Y:\ENGINE\RUN.BAT under a fresh COMMAND.COM with the environment of
# Y:\ENGINE\ENV.BIN, and answers on the FIFO Y:\ENGINE\END: 'K' when the
# engine is as it was, 'V' when the run left an interrupt vector changed,
# 'M' when it kept memory (a TSR). After 'V' or 'M', or a request that is
# not 'R', it ends, and DOSBox with it.
#
# A request: 'R', the BIOS tick count (dword), the year (word), the month
# and the day (bytes). Built as a flat binary at 0x100.
  .code16
  .text
  .globl _start
_start:
  mov $stack_top, %sp
  # Give back the memory above us, so that programs have room to load.
  mov $0x4a, %ah
  mov $((stack_top - _start + 0x100 + 15) / 16), %bx
  int $0x21

next_request:
  mov $0x3d00, %ax
  mov $req_fifo, %dx
  int $0x21
  jc quit
  mov %ax, %bx
  mov $0x3f, %ah
  mov $16, %cx
  mov $request, %dx
  int $0x21
  pushf
  push %ax
  mov $0x3e, %ah
  int $0x21
  pop %ax
  popf
  jc quit
  cmp $9, %ax
  jb quit
  cmpb $'R', request
  jne quit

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

  call load_environment
  call snapshot

  # COMMAND.COM /C Y:\ENGINE\RUN.BAT, with our environment block.
  mov %sp, saved_sp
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
  mov saved_sp, %sp

  call compare
  push %ax
  mov $0x3d01, %ax
  mov $end_fifo, %dx
  int $0x21
  pop %cx
  jc quit
  mov %cl, answer
  mov %ax, %bx
  mov $0x40, %ah
  mov $1, %cx
  mov $answer, %dx
  int $0x21
  mov $0x3e, %ah
  int $0x21
  cmpb $'K', answer
  jne quit
  jmp next_request

quit:
  mov $0x4c00, %ax
  int $0x21

# The environment block from Y:\ENGINE\ENV.BIN (NAME=value strings, each
# ended by a zero byte), ended by a second zero byte.
load_environment:
  xor %si, %si
  mov $0x3d00, %ax
  mov $env_file, %dx
  int $0x21
  jc 1f
  mov %ax, %bx
  mov $0x3f, %ah
  mov $(environment_end - environment - 2), %cx
  mov $environment, %dx
  int $0x21
  jc 2f
  mov %ax, %si
2:
  mov $0x3e, %ah
  int $0x21
1:
  movw $0, environment(%si)
  ret

# The interrupt vector table and the largest free memory block, as they
# are before a run.
snapshot:
  push %ds
  xor %si, %si
  mov %si, %ds
  mov $vectors, %di
  mov $512, %cx
  cld
  rep movsw
  pop %ds
  mov $0x48, %ah
  mov $0xffff, %bx
  int $0x21
  mov %bx, free_paragraphs
  ret

# 'K', 'V' or 'M' in AL. DOS sets vectors 22h to 24h from the ended
# program's PSP, so those are not compared.
compare:
  push %ds
  xor %si, %si
  mov %si, %ds
  cld
  mov $0x88, %si
  mov $(vectors + 0x88), %di
  mov $6, %cx
  rep movsw
  xor %si, %si
  mov $vectors, %di
  mov $512, %cx
  repe cmpsw
  pop %ds
  mov $'V', %al
  jne 1f
  mov $0x48, %ah
  mov $0xffff, %bx
  int $0x21
  mov $'M', %al
  cmp free_paragraphs, %bx
  jne 1f
  mov $'K', %al
1:
  ret

req_fifo: .asciz "Y:\\ENGINE\\REQ"
end_fifo: .asciz "Y:\\ENGINE\\END"
env_file: .asciz "Y:\\ENGINE\\ENV.BIN"
command_com: .asciz "Z:\\COMMAND.COM"
tail: .byte tail_end - tail - 2
  .ascii " /C Y:\\ENGINE\\RUN.BAT\r"
tail_end:
answer: .byte 0
saved_sp: .word 0
free_paragraphs: .word 0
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
vectors: .space 1024
  .space 512
stack_top:
