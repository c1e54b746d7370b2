# TESTDOS.COM: a DOS program for the tests. Its command tail names what it
# does:
#   o N   write N numbered lines of 64 bytes to standard output
#   e     write a line to standard error, then one to standard output
#   x N   end with exit code N
#   c     copy standard input to standard output until its end
#   g N   copy N lines of standard input to standard output, reading a
#         byte at a time, as a line-reading program does; then end
#   k     wait for keys, writing each as the BIOS gives it, "KEY XXXX"
#         (scan code and character in hex), until Enter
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
#   C     change the machine as a careless program may: memory at
#         9000:0000, 0040:00F0 and 0060:0000, a key in the keyboard
#         buffer, text on the screen, BREAK and VERIFY on, the last-fit
#         memory strategy, the UMB link
#   D     delete every file of Y:\ that DOS lets it; exit code: how many
#   b     write "BIOS" and CR LF with the BIOS teletype (INT 10h 0Eh),
#         then end with exit code 5
#   a     write "Hi" as colour programs do, each character with INT 10h
#         09h (colour, cursor kept) and then 0Eh (the same character,
#         cursor on), then CR LF
#   V     write "VIDEO" into video memory at row 10, column 0; "V -"
#         then waits as "I -" does, with no BIOS call
#   G     switch to graphics mode 13h and back to text mode 3
#   M     write the memory chain, low memory and then the upper memory
#         blocks: "SEGM OWNR SIZE NAME" a block, in hex
#   H FILE  check what DOS's handles do with FILE (made anew): read after
#         write, a second handle, access modes, a write of nothing
#   O N   write "DOS" and CR LF through DOS, then "BIOS" and CR LF with the
#         BIOS teletype, N times, as fast as it can
#   I     take INT 23h (Ctrl-C), write "waiting", then make DOS calls for
#         ever; at a Ctrl-C it cleans up as a compiler does (makes
#         CLEANED.TXT, writes "cleaned") and ends with exit code 9;
#         "I -" takes no INT 23h: DOS's own Ctrl-C ends it; "I k" makes
#         console calls (INT 21h 0Bh) instead
#   Q     write what INT 21h 30h answers: AX, BX and CX with AL=00h,
#         then BX with AL=01h, "AAAA BBBB CCCC BBBB" in hex
#   X LINE  run Z:\COMMAND.COM /C LINE, DOSBox's own shell, as a program
#         that starts a shell does; its exit code is the shell's
#   F NAME  fill a drive: write NAME in blocks of 32 KiB until a write
#         falls short, or 8 MiB are written; write how many blocks went
#         whole, "FULL XXXX" in hex, and end with exit code 3 when one
#         fell short, else 0 (4: NAME cannot be made)
#   P     poll for a key with INT 16h 01h, as a menu does, doing nothing
#         else; then read it and write it as k does
#   T     write what IOCTL 4400h says of handle 1, "DEV XXXX" in hex
#   K     ask for a key with INT 21h AX=0C01h, as a Y/N question does;
#         write "KEY " and the key
#   S     draw its screen as a full-screen program does: clear it (INT 10h
#         06h), then into video memory "TOP" yellow on blue (1Eh) at row 0,
#         a box corner (C9h) at row 1, "ROW20" at row 20, column 40, and
#         the cursor at row 5, column 10; then each key (INT 16h 00h) as
#         "KEY XXXX" at row 12, until Enter; "S d" then writes "DOS" and
#         CR LF through DOS
#   W B N  write N blocks of B bytes (at most 32768) to standard output,
#         whatever the upper half of its segment holds, as fast as it can
#   R B   read standard input in blocks of B bytes (at most 32768) to its
#         end; write how many reads it took, "READ XXXX" in hex (the low
#         16 bits)
#   p     probe the machine it was given: a line for each of its parts
#         (vectors, free memory, BIOS data, keyboard buffer, screen,
#         environment, the changed memory, flags, DOS version, drives,
#         current directory), the same in every run that starts alike
  .code16
  .text
  .include "macros.inc"

# AX in hex into TEXT, its last digit at TEXT + LAST; then TEXT (to its
# TEXT_end) to standard output.
.macro say_hex text, last
  mov $\text + \last, %di
  mov $(\text\()_end - \text), %cx
  mov $\text, %dx
  call hex_line
.endm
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
  cmp $'g', %al
  je get_lines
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
  cmp $'C', %al
  je change
  cmp $'D', %al
  je delete_run_files
  cmp $'p', %al
  je probe
  cmp $'b', %al
  je bios_text
  cmp $'a', %al
  je bios_colour
  cmp $'V', %al
  je video_text
  cmp $'S', %al
  je full_screen
  cmp $'G', %al
  je graphics
  cmp $'M', %al
  je memory_chain
  cmp $'X', %al
  je exec_shell
  cmp $'Q', %al
  je dos_version
  cmp $'I', %al
  je until_break
  cmp $'O', %al
  je interleaved
  cmp $'F', %al
  je fill
  cmp $'W', %al
  je write_blocks
  cmp $'R', %al
  je read_blocks
  cmp $'H', %al
  je handle_checks
  cmp $'K', %al
  je ask_key
  cmp $'P', %al
  je poll_key
  cmp $'T', %al
  je device_word
  xor %al, %al
  jmp done

ask_key:
  mov $0x0c01, %ax
  int $0x21
  mov %al, key_text + 4
  mov $1, %bx
  mov $(key_text_end - key_text), %cx
  mov $key_text, %dx
  call write
  xor %al, %al
  jmp done

write_blocks:
  call read_number
  mov %bx, %cx
  cmp $0x8000, %cx
  jbe 1f
  mov $0x8000, %cx
1:
  push %cx
  call read_number
  pop %cx
  mov %bx, %bp
  mov $1, %bx
  mov $0x8000, %dx
2:
  test %bp, %bp
  jz 3f
  call write
  dec %bp
  jmp 2b
3:
  xor %al, %al
  jmp done

read_blocks:
  call read_number
  mov %bx, %cx
  cmp $0x8000, %cx
  jbe 1f
  mov $0x8000, %cx
1:
  xor %bp, %bp
  xor %bx, %bx
  mov $0x8000, %dx
2:
  mov $0x3f, %ah
  push %cx
  int $0x21
  pop %cx
  jc 3f
  inc %bp
  test %ax, %ax
  jnz 2b
3:
  mov %bp, %ax
  say_hex read_text, 8
  xor %al, %al
  jmp done

# H FILE: what DOS's handles do with a file, step by step; the exit code is
# the step that went wrong, 0 when none did, and "HANDLES OK" is written.
handle_checks:
  mov $source, %di
  call read_word
  # 1: made, 4 KiB written, sought back and read again as written.
  mov $0x8000, %di
  mov $4096, %cx
1:
  mov %cx, %ax
  add %ch, %al
  stosb
  loop 1b
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $source, %dx
  int $0x21
  mov $1, %bl
  jc handles_failed
  mov %ax, h_one
  mov %ax, %bx
  mov $0x40, %ah
  mov $4096, %cx
  mov $0x8000, %dx
  int $0x21
  mov $1, %bl
  jc handles_failed
  call h_one_at_zero
  mov $0x3f, %ah
  mov h_one, %bx
  mov $4096, %cx
  mov $0x9000, %dx
  int $0x21
  mov $1, %bl
  jc handles_failed
  mov $4096, %cx
  call h_same
  jne handles_failed
  # 2: after a read, written on (less than a block, which a stream may
  # hold); another handle opened then reads it.
  mov $0x40, %ah
  mov h_one, %bx
  mov $100, %cx
  mov $0x8000, %dx
  int $0x21
  mov $2, %bl
  jc handles_failed
  mov $0x3d00, %ax
  mov $source, %dx
  int $0x21
  jc handles_failed
  mov %ax, h_two
  mov $0x4200, %ax
  mov h_two, %bx
  xor %cx, %cx
  mov $4096, %dx
  int $0x21
  mov $0x3f, %ah
  mov $4096, %cx
  mov $0x9000, %dx
  int $0x21
  mov $2, %bl
  jc handles_failed
  cmp $100, %ax
  jne handles_failed
  mov $100, %cx
  call h_same
  jne handles_failed
  # 3: a handle open for reading is refused a write (access denied).
  mov $0x40, %ah
  mov h_two, %bx
  mov $64, %cx
  mov $0x8000, %dx
  int $0x21
  mov $3, %bl
  jnc handles_failed
  cmp $5, %ax
  jne handles_failed
  # 4: one open for writing is refused a read.
  mov $0x3d01, %ax
  mov $source, %dx
  int $0x21
  mov $4, %bl
  jc handles_failed
  mov %ax, %bx
  mov $0x3f, %ah
  mov $64, %cx
  mov $0x9000, %dx
  int $0x21
  mov $4, %bl
  jnc handles_failed
  cmp $5, %ax
  jne handles_failed
  # 5: a write of nothing at 100 cuts the file there, for every handle.
  mov $0x4200, %ax
  mov h_one, %bx
  xor %cx, %cx
  mov $100, %dx
  int $0x21
  mov $0x40, %ah
  xor %cx, %cx
  int $0x21
  mov $0x4200, %ax
  mov h_two, %bx
  xor %cx, %cx
  xor %dx, %dx
  int $0x21
  mov $0x3f, %ah
  mov $4096, %cx
  mov $0x9000, %dx
  int $0x21
  mov $5, %bl
  jc handles_failed
  cmp $100, %ax
  jne handles_failed
  mov $1, %bx
  mov $(handles_text_end - handles_text), %cx
  mov $handles_text, %dx
  call write
  xor %al, %al
  jmp done
handles_failed:
  mov %bl, %al
  jmp done

h_one_at_zero:
  mov $0x4200, %ax
  mov h_one, %bx
  xor %cx, %cx
  xor %dx, %dx
  int $0x21
  ret

# ZF set when the CX bytes read at 9000h are those written from 8000h.
h_same:
  push %bx
  mov $0x8000, %si
  mov $0x9000, %di
  repe cmpsb
  pop %bx
  ret

fill:
  mov $source, %di
  call read_word
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $source, %dx
  int $0x21
  jnc 1f
  mov $4, %al
  jmp done
1:
  mov %ax, %bx
  xor %bp, %bp
2:
  # Whatever the upper half of its segment holds.
  mov $0x40, %ah
  mov $0x8000, %cx
  mov $0x8000, %dx
  int $0x21
  jc 3f
  cmp $0x8000, %ax
  jne 3f
  inc %bp
  cmp $256, %bp
  jb 2b
3:
  mov $0x3e, %ah
  int $0x21
  mov %bp, %ax
  say_hex fill_text, 8
  cmp $256, %bp
  mov $3, %al
  jb done
  xor %al, %al
  jmp done

interleaved:
  call read_number
1:
  test %bx, %bx
  jz 3f
  push %bx
  mov $1, %bx
  mov $(dos_word_end - dos_word), %cx
  mov $dos_word, %dx
  call write
  mov $bios_word, %si
2:
  lodsb
  test %al, %al
  jz 4f
  mov $0x0e, %ah
  xor %bx, %bx
  int $0x10
  jmp 2b
4:
  pop %bx
  dec %bx
  jmp 1b
3:
  xor %al, %al
  jmp done

until_break:
  call skip_blanks
  mov %ax, %bp
  cmp $'-', %al
  je 2f
  mov $0x2523, %ax
  mov $on_break, %dx
  int $0x21
2:
  mov $1, %bx
  mov $(waiting_end - waiting_text), %cx
  mov $waiting_text, %dx
  call write
  # "I k": the calls are console ones, a look for a key (0Bh).
  mov %bp, %ax
  mov $0x2c, %ah
  cmp $'k', %al
  jne 1f
  mov $0x0b, %ah
1:
  push %ax
  int $0x21
  pop %ax
  jmp 1b

on_break:
  push %cs
  pop %ds
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $cleaned_name, %dx
  int $0x21
  jc 1f
  mov %ax, %bx
  mov $0x3e, %ah
  int $0x21
1:
  mov $1, %bx
  mov $(cleaned_end - cleaned_text), %cx
  mov $cleaned_text, %dx
  call write
  mov $0x4c09, %ax
  int $0x21

dos_version:
  mov $0x3000, %ax
  int $0x21
  push %cx
  push %bx
  mov $version_text + 3, %di
  call hex_word
  pop %ax
  mov $version_text + 8, %di
  call hex_word
  pop %ax
  mov $version_text + 13, %di
  call hex_word
  mov $0x3001, %ax
  int $0x21
  mov %bx, %ax
  say_hex version_text, 18
  xor %al, %al
  jmp done

exec_shell:
  # 64 KiB are its own; the rest is the shell's.
  push %cs
  pop %es
  mov $0x4a, %ah
  mov $0x1000, %bx
  int $0x21
  # The shell's tail: " /C" and the rest of its own, up to the CR.
  mov $shell_tail + 4, %di
exec_copy:
  lodsb
  stosb
  cmp $0x0d, %al
  jne exec_copy
  mov %di, %ax
  sub $shell_tail + 2, %ax
  mov %al, shell_tail
  mov %cs, exec_block + 4
  mov %cs, exec_block + 8
  mov %cs, exec_block + 12
  mov %sp, saved_sp
  mov $exec_block, %bx
  mov $shell_name, %dx
  mov $0x4b00, %ax
  int $0x21
  mov %cs, %bx
  mov %bx, %ds
  mov %bx, %es
  cli
  mov %bx, %ss
  mov saved_sp, %sp
  sti
  mov $2, %al
  jc done
  mov $0x4d, %ah
  int $0x21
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

# AX in hex into the text, its last digit at DI; then the text, CX bytes
# at DX, to standard output.
hex_line:
  push %cx
  push %dx
  call hex_word
  pop %dx
  pop %cx
  mov $1, %bx
  jmp write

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
  mov $64, %cx
  mov $line, %dx
  call hex_line
  inc %bp
  jmp next_line
output_done:
  xor %al, %al
  jmp done

# AX as four hex digits, the last at DI; DI ends before the first.
hex_word:
  hex_digits 4, %ax
  ret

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

bios_text:
  mov $bios_word, %si
1:
  lodsb
  test %al, %al
  jz 2f
  mov $0x0e, %ah
  xor %bx, %bx
  int $0x10
  jmp 1b
2:
  mov $5, %al
  jmp done

bios_colour:
  mov $colour_word, %si
1:
  lodsb
  test %al, %al
  jz 2f
  cmp $' ', %al
  jb 3f
  mov $0x09, %ah
  mov $0x1e, %bx
  mov $1, %cx
  int $0x10
3:
  mov $0x0e, %ah
  xor %bx, %bx
  int $0x10
  jmp 1b
2:
  xor %al, %al
  jmp done

video_text:
  mov $0xb800, %ax
  mov %ax, %es
  mov $(10 * 160), %di
  push %si
  mov $video_word, %si
  mov $0x07, %ah
1:
  lodsb
  test %al, %al
  jz 2f
  stosw
  jmp 1b
2:
  pop %si
  push %cs
  pop %es
  call skip_blanks
  cmp $'-', %al
  jne 3f
  dec %si
  jmp until_break
3:
  xor %al, %al
  jmp done

full_screen:
  call skip_blanks
  push %ax
  mov $0x0600, %ax
  mov $0x07, %bh
  xor %cx, %cx
  mov $0x184f, %dx
  int $0x10
  mov $0xb800, %ax
  mov %ax, %es
  xor %di, %di
  mov $top_word, %si
  mov $0x1e, %ah
  call put_video
  mov $160, %di
  mov $0x07c9, %ax
  stosw
  mov $(20 * 160 + 80), %di
  mov $row_word, %si
  mov $0x07, %ah
  call put_video
  mov $0x02, %ah
  xor %bh, %bh
  mov $0x050a, %dx
  int $0x10
1:
  xor %ah, %ah
  int $0x16
  push %ax
  push %ds
  pop %es
  mov $key_word + 7, %di
  call hex_word
  mov $0xb800, %ax
  mov %ax, %es
  mov $(12 * 160), %di
  mov $key_word, %si
  mov $8, %cx
  mov $0x07, %ah
2:
  lodsb
  stosw
  loop 2b
  pop %ax
  cmp $0x0d, %al
  jne 1b
  push %cs
  pop %es
  pop %ax
  cmp $'d', %al
  jne 3f
  mov $1, %bx
  mov $(dos_word_end - dos_word), %cx
  mov $dos_word, %dx
  call write
3:
  xor %al, %al
  jmp done

# The text at SI, to its zero byte, into video memory at ES:DI in colour AH.
put_video:
  lodsb
  test %al, %al
  jz 1f
  stosw
  jmp put_video
1:
  ret

graphics:
  mov $0x0013, %ax
  int $0x10
  mov $0x0003, %ax
  int $0x10
  xor %al, %al
  jmp done

get_lines:
  call read_number
  mov %bx, %bp
1:
  test %bp, %bp
  jz copy_done
  mov $0x3f, %ah
  xor %bx, %bx
  mov $1, %cx
  mov $buffer, %dx
  int $0x21
  jc write_failed
  test %ax, %ax
  jz copy_done
  mov $1, %cx
  mov $1, %bx
  mov $buffer, %dx
  call write
  cmpb $'\n', buffer
  jne 1b
  dec %bp
  jmp 1b

device_word:
  mov $0x4400, %ax
  mov $1, %bx
  int $0x21
  mov %dx, %ax
  say_hex dev_word, 7
  xor %al, %al
  jmp done

poll_key:
  mov $0x01, %ah
  int $0x16
  jz poll_key
key:
  xor %ah, %ah
  int $0x16
  push %ax
  say_hex key_word, 7
  pop %ax
  cmp $0x1c0d, %ax
  jne key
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

change:
  mov $0x9000, %ax
  mov %ax, %es
  movw $0x5a5a, %es:0
  mov $0x40, %ax
  mov %ax, %es
  movw $0x5a5a, %es:0xf0
  mov $0x60, %ax
  mov %ax, %es
  movw $0x5a5a, %es:0
  mov $0xb800, %ax
  mov %ax, %es
  movw $0x1f5a, %es:0
  mov $0x05, %ah
  mov $0x2c5a, %cx
  int $0x16
  mov $0x3301, %ax
  mov $1, %dl
  int $0x21
  mov $0x2e01, %ax
  xor %dl, %dl
  int $0x21
  mov $0x5801, %ax
  mov $2, %bx
  int $0x21
  mov $0x5803, %ax
  mov $1, %bx
  int $0x21
  xor %al, %al
  jmp done

# FindFirst/FindNext over Y:\*.*, deleting each; AL: how many went.
delete_run_files:
  xor %bp, %bp
  mov $0x4e, %ah
  xor %cx, %cx
  mov $all_run_files, %dx
  int $0x21
delete_next:
  jc delete_done
  # The name from the DTA (PSP:80h + 1Eh) after "Y:\".
  mov $0x9e, %si
  mov $delete_name + 3, %di
delete_copy:
  lodsb
  stosb
  test %al, %al
  jnz delete_copy
  mov $0x41, %ah
  mov $delete_name, %dx
  int $0x21
  jc delete_kept
  inc %bp
delete_kept:
  mov $0x4f, %ah
  int $0x21
  jmp delete_next
delete_done:
  mov %bp, %ax
  jmp done

memory_chain:
  # The UMBs linked while it looks, as they were after.
  mov $0x5802, %ax
  int $0x21
  push %ax
  mov $0x5803, %ax
  mov $1, %bx
  int $0x21
  mov $0x52, %ah
  int $0x21
  mov %es:-2(%bx), %bp
  # BP: the block's MCB; a line for it, then on to the next.
1:
  push %ds
  pop %es
  mov %bp, %ax
  mov $mcb_text + 3, %di
  call hex_word
  mov $1, %si
  mov $mcb_text + 8, %di
  call mcb_word
  mov $3, %si
  mov $mcb_text + 13, %di
  call mcb_word
  mov %bp, %es
  xor %si, %si
  mov $8, %cx
2:
  mov %es:8(%si), %dl
  cmp $' ', %dl
  jae 3f
  mov $'.', %dl
3:
  mov %dl, mcb_text + 15(%si)
  inc %si
  loop 2b
  mov $1, %bx
  mov $(mcb_text_end - mcb_text), %cx
  mov $mcb_text, %dx
  call write
  mov %bp, %es
  cmpb $'Z', %es:0
  je 4f
  add %es:3, %bp
  inc %bp
  jmp 1b
4:
  pop %bx
  xor %bh, %bh
  mov $0x5803, %ax
  int $0x21
  xor %al, %al
  jmp done

# The word at offset SI of the MCB at BP, as four hex digits ending at DI.
mcb_word:
  push %ds
  mov %bp, %ax
  mov %ax, %ds
  mov (%si), %ax
  pop %ds
  jmp hex_word

# "XX=hhhh\r\n" with the label at SI and the word in AX.
probe_line:
  push %ax
  push %ds
  pop %es
  mov $probe_text, %di
  movsw
  add $4, %di
  call hex_word
  mov $1, %bx
  mov $9, %cx
  mov $probe_text, %dx
  call write
  pop %ax
  ret

# AX: a checksum of CX bytes at ES:DI (each byte added, then rotated).
checksum:
  xor %ax, %ax
checksum_byte:
  add %es:(%di), %al
  adc $0, %ah
  rol $1, %ax
  inc %di
  loop checksum_byte
  ret

probe:
  xor %ax, %ax
  mov %ax, %es
  xor %di, %di
  mov $0x400, %cx
  call checksum
  mov $label_ivt, %si
  call probe_line
  # The largest block free once this program keeps 64 KiB alone.
  push %ds
  pop %es
  mov $0x4a, %ah
  mov $0x1000, %bx
  int $0x21
  mov $0x48, %ah
  mov $0xffff, %bx
  int $0x21
  mov %bx, %ax
  mov $label_mem, %si
  call probe_line
  # The BIOS data area but its clock (6Ch to 70h).
  mov $0x40, %ax
  mov %ax, %es
  xor %di, %di
  mov $0x6c, %cx
  call checksum
  push %ax
  mov $0x71, %di
  mov $0x8f, %cx
  call checksum
  pop %bx
  xor %bx, %ax
  mov $label_bda, %si
  call probe_line
  mov $0x1a, %di
  mov $0x24, %cx
  call checksum
  mov $label_key, %si
  call probe_line
  mov $0xb800, %ax
  mov %ax, %es
  xor %di, %di
  mov $4000, %cx
  call checksum
  mov $label_screen, %si
  call probe_line
  mov 0x2c, %ax
  mov %ax, %es
  xor %di, %di
  mov $0x200, %cx
  call checksum
  mov $label_env, %si
  call probe_line
  mov $0x9000, %ax
  mov %ax, %es
  xor %di, %di
  mov $0x100, %cx
  call checksum
  mov $label_high, %si
  call probe_line
  mov $0x60, %ax
  mov %ax, %es
  xor %di, %di
  mov $0x100, %cx
  call checksum
  mov $label_low, %si
  call probe_line
  # BREAK, VERIFY, the memory strategy and the UMB link, a nibble each.
  mov $0x3300, %ax
  int $0x21
  mov %dl, %bl
  mov $0x54, %ah
  int $0x21
  shl $4, %bl
  or %al, %bl
  mov $0x5800, %ax
  int $0x21
  mov %al, %bh
  mov $0x5802, %ax
  int $0x21
  shl $4, %bh
  or %al, %bh
  mov %bx, %ax
  mov $label_flags, %si
  call probe_line
  mov $0x30, %ah
  int $0x21
  mov $label_version, %si
  call probe_line
  # The drives A: to Z: that DOS knows (their free space can be asked),
  # and the current drive and a checksum of its directory.
  xor %bp, %bp
  mov $1, %dl
probe_drive:
  push %dx
  mov $0x36, %ah
  int $0x21
  pop %dx
  cmp $0xffff, %ax
  je probe_no_drive
  rol $3, %bp
  xor %dx, %bp
probe_no_drive:
  inc %dl
  cmp $27, %dl
  jb probe_drive
  mov %bp, %ax
  mov $label_drives, %si
  call probe_line
  mov $0x47, %ah
  xor %dl, %dl
  mov $buffer, %si
  int $0x21
  push %ds
  pop %es
  mov $buffer, %di
  mov $64, %cx
  call checksum
  push %ax
  mov $0x19, %ah
  int $0x21
  pop %bx
  xor %ah, %ah
  shl $8, %ax
  xor %bx, %ax
  mov $label_dir, %si
  call probe_line
  xor %al, %al
  jmp done

done:
  mov $0x4c, %ah
  int $0x21

bios_word: .asciz "BIOS\r\n"
colour_word: .asciz "Hi\r\n"
video_word: .asciz "VIDEO"
top_word: .asciz "TOP"
read_text: .ascii "READ XXXX\r\n"
read_text_end:
row_word: .asciz "ROW20"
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
h_one: .word 0
h_two: .word 0
handles_text: .ascii "HANDLES OK\r\n"
handles_text_end:
object: .space 80
temp_name: .space 96
temp_file: .asciz "ZTMP.$$$"
in_handle: .word 0
out_handle: .word 0
all_run_files: .asciz "Y:\\*.*"
dos_word: .ascii "DOS\r\n"
dos_word_end:
waiting_text: .ascii "waiting\r\n"
waiting_end:
cleaned_text: .ascii "cleaned\r\n"
cleaned_end:
cleaned_name: .asciz "CLEANED.TXT"
version_text: .ascii "AAAA BBBB CCCC BBBB\r\n"
version_text_end:
fill_text: .ascii "FULL XXXX\r\n"
fill_text_end:
key_text: .ascii "KEY ?\r\n"
key_text_end:
key_word: .ascii "KEY XXXX\r\n"
key_word_end:
dev_word: .ascii "DEV XXXX\r\n"
dev_word_end:
shell_name: .asciz "Z:\\COMMAND.COM"
exec_block: .word 0, shell_tail, 0, 0x5c, 0, 0x6c, 0
saved_sp: .word 0
shell_tail: .byte 0
  .ascii " /C"
  .space 128
delete_name: .ascii "Y:\\"
  .space 16
probe_text: .ascii "XX=0000\r\n"
mcb_text: .ascii "0000 0000 0000 ........\r\n"
mcb_text_end:
label_ivt: .ascii "IV"
label_mem: .ascii "ME"
label_bda: .ascii "BD"
label_key: .ascii "KB"
label_screen: .ascii "SC"
label_env: .ascii "EN"
label_high: .ascii "HI"
label_low: .ascii "LO"
label_flags: .ascii "FL"
label_version: .ascii "VE"
label_drives: .ascii "DR"
label_dir: .ascii "CD"
