# MERGE.EXE: makes standard error a copy of standard output (or a file of
# its own, Y:\ERR), then runs a program with its command tail, writes that
# program's exit code into Y:\RC (in decimal, as zarvel-vdm reads it back:
# DOSBox's shell has no quick way to tell it) and ends with it.
# When Y:\SCR is there (a FIFO zarvel-vdm reads), what the program puts
# on its text screen goes there as lines of text: what it writes with the
# BIOS (INT 10h 0Eh, 09h, 0Ah, 13h), kept in a line as a terminal shows
# it, and the rows it changes by writing into video memory, found against
# a copy of the screen as MERGE.EXE last saw it (`seen`), looked at before
# and after each BIOS call that can move the screen or start a new row,
# and at its end.
# Output through DOS handles never reaches the screen: it is redirected.
# A switch to a graphics mode is noted in Y:\RC after the code (" G13").
# The program and tail come from Y:\MERGE.TXT ('M' or 'E', the program's
# name, a zero byte, then the tail), so that the tail can hold all 126
# characters DOS allows; without that file, from MERGE.EXE's own tail (the
# first word is the program). As COMMAND.COM does, the program's two FCBs
# are parsed from its own tail. A small .EXE (exe.inc), in upper memory
# while the program runs in the conventional memory below.
  .code16
  .text
  .include "exe.inc"

# Calls `routine` with DS our own and the direction flag clear, every
# register kept, as an interrupt handler must.
.macro call_keeping routine
  pusha
  push %ds
  push %es
  push %cs
  pop %ds
  cld
  call \routine
  pop %es
  pop %ds
  popa
.endm
  .globl _start
_start:
  keep_memory_to stack_top  # so that the program has room to load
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
  # into Y:\ERR), in lower case when the output is a terminal, after a
  # 'V' or 'F' when the screen has a view; the name up to its zero byte, then the
  # tail.
  mov $file_buffer, %si
  test %cx, %cx
  jnz 2f
  jmp no_program
2:
  lodsb
  dec %cx
  # 'V' first: the session's screen is a terminal, which draws the view
  # once the program draws its screen; 'F': from the start.
  cmp $'F', %al
  jne 8f
  movb $1, view_drawn
  mov $'V', %al
8:
  cmp $'V', %al
  jne 6f
  movb $1, view_on
  test %cx, %cx
  jnz 7f
  jmp no_program
7:
  lodsb
  dec %cx
6:
  test $0x20, %al
  jz 5f
  movb $1, console_out
  and $0xdf, %al
5:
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
  jcxz no_program_here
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
no_program_here:
  jmp no_program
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
  # The program gets memory as at DOSBox's prompt: the first fit, with
  # upper memory unlinked (we are there, started by the agent).
  mov $0x5801, %ax
  xor %bx, %bx
  int $0x21
  mov $0x5803, %ax
  xor %bx, %bx
  int $0x21
  call break_start
  call io_start
  call screen_start
  call note_output
  call view_start
  # Run it.
  mov %cs, %ax
  mov %ax, env_seg_fix + 2
  mov %ax, fcb1 + 2
  mov %ax, fcb2 + 2
  mov $program, %dx
  mov $params, %bx
  exec_program
  pushf
  push %ax  # EXEC's error, when it failed
  call view_end
  call break_end
  call screen_end
  pop %ax
  popf
  jc failed
  mov $0x4d, %ah
  int $0x21
  call write_code
  mov $0x4c, %ah
  int $0x21
# EXEC's error in AX: COMMAND.COM's message for it; a program that is
# there but cannot be started ends with 126, as a host program does.
failed:
  mov $126, %bl
  mov $too_big, %dx
  mov $(too_big_end - too_big), %cx
  cmp $8, %ax
  je say_failure
  mov $bad_exe, %dx
  mov $(bad_exe_end - bad_exe), %cx
  cmp $11, %ax
  je say_failure
  mov $denied, %dx
  mov $(denied_end - denied), %cx
  cmp $5, %ax
  je say_failure
no_program:
  mov $1, %bl
  mov $message, %dx
  mov $(message_end - message), %cx
say_failure:
  push %bx
  mov $0x40, %ah
  mov $2, %bx
  int $0x21
  pop %bx
  mov %bl, %al
  call write_code
  mov $0x4c, %ah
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
  # After the digits, " Gnn" when the program switched to graphics mode nn.
  mov $rc_digits_end, %si
  mov gfx_mode, %al
  test %al, %al
  jz 3f
  movb $' ', (%si)
  movb $'G', 1(%si)
  push %di
  lea 3(%si), %di
  call hex_byte
  pop %di
  add $4, %si
3:
  movb $'\r', (%si)
  movb $'\n', 1(%si)
  mov $0x40, %ah
  lea 2(%si), %cx
  sub %di, %cx
  mov %di, %dx
  int $0x21
  mov $0x3e, %ah
  int $0x21
2:
  pop %ax
  ret

# AL as two hex digits, the last at DI.
hex_byte:
  hex_digits 2, %al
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

# ---- The screen ---------------------------------------------------------

# Opens Y:\SCR and hooks INT 10h, having noted the screen as it is.
screen_start:
  mov $0x3d81, %ax          # write only, not inherited by the program
  mov $scr_txt, %dx
  int $0x21
  jc 1f
  mov %ax, scr_handle
  mov %ax, %bx
  call handle_sfn
  jc 3f
  mov %al, scr_sfn
3:
  call fill_line
  call video_setup
  jc 2f
  call video_find
  # The program starts on a clear screen, its cursor at the top: what it
  # shows is then its own (DOSBox's banner is none of it).
  push %es
  mov $0x0600, %ax
  mov $0x07, %bh
  xor %cx, %cx
  mov rows, %dx
  dec %dx
  mov %dl, %dh
  mov columns, %dl
  dec %dl
  int $0x10
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x62, %bh
  mov $0x02, %ah
  xor %dx, %dx
  int $0x10
  pop %es
  movb $0, emit
  call scan_screen
  call cursor_row
  mov %al, cur_row
2:
  mov $0x3510, %ax
  int $0x21
  mov %bx, old_int10
  mov %es, old_int10 + 2
  push %ds
  pop %es
  mov $0x2510, %ax
  mov $int10_handler, %dx
  int $0x21
  # Without a view, the object may look at the screen between BIOS calls,
  # and a teletype character may take the short way.
  cmpb $0, view_on
  jne 1f
  movb $1, live
  movb $1, fast_ok
1:
  ret

# The preloaded object looks at the screen itself (screen.h), at host
# speed: it finds where DOSBox keeps video memory (ES) by a message
# written where no page shows it, the window's last 16 bytes, which are
# put back after.
video_find:
  cmpw $-1, io_handle
  je 9f
  push %si
  push %di
  movb $'G', io_message
  mov %es, %ax
  mov $0x7ff0, %bx
  call message_buffer
  push %ds
  push %es
  pop %ds                   # DS: video memory; ES: ours
  push %cs
  pop %es
  mov $0x7ff0, %si
  mov $video_kept, %di
  mov $8, %cx
  rep movsw
  push %ds
  push %es
  pop %ds                   # DS: ours; ES: video memory
  pop %es
  mov $io_message, %si
  mov $0x7ff0, %di
  mov $8, %cx
  rep movsw
  push %es
  call send_io
  pop %es
  mov $video_kept, %si
  mov $0x7ff0, %di
  mov $8, %cx
  rep movsw
  pop %ds
  cmpb $1, io_message
  jne 1f
  movb $1, native_screen
1:
  pop %di
  pop %si
9:
  ret

# Asks the object for a scan of the page at ES:SI (AL 'S', as `emit`
# says) or for the page taken into `seen` (AL 'P'); CF set when it did
# not. DS our own; registers kept.
ask_screen:
  push %ax
  push %bx
  push %cx
  push %dx
  mov %al, io_message
  mov %es, video_seg
  mov %si, scan_page
  mov emit, %al
  mov %al, io_message + 12
  mov %cs, %ax
  mov $screen_state, %bx
  call message_buffer
  push %es
  call send_io
  pop %es
  cmpb $1, io_message
  je 1f
  stc
  jmp 2f
1:
  clc
2:
  pop %dx
  pop %cx
  pop %bx
  pop %ax
  ret

# ---- The screen's view ---------------------------------------------------

# When the session's screen is a terminal ('V' in Y:\MERGE.TXT), a copy of
# the text screen, its mode and its cursor is kept in view_cells for the
# preloaded object, which sends each new one to zarvel-vdm to draw. The
# copy is made at each timer tick and at the program's keyboard calls, so
# a program that waits for a key has its screen drawn first; never while
# MERGE.EXE is halfway through its own work on the screen (busy). Until
# the program draws its screen (a mode set, a cursor placed, a window
# scrolled or cleared, video memory written), its BIOS output is lines as
# without a view; from then on the view is the screen, and what it writes
# to a terminal's output through DOS is put on the screen, as DOS's CON
# does.
view_start:
  cmpb $0, view_on
  je 1f
  mov $0x351c, %ax
  int $0x21
  mov %bx, old_int1c
  mov %es, old_int1c + 2
  mov $0x3516, %ax
  int $0x21
  mov %bx, old_int16
  mov %es, old_int16 + 2
  push %ds
  pop %es
  mov $0x251c, %ax
  mov $view_tick, %dx
  int $0x21
  mov $0x2516, %ax
  mov $view_key, %dx
  int $0x21
  call view_maybe
1:
  ret

view_end:
  cmpb $0, view_on
  je 1f
  call view_maybe
  push %ds
  lds old_int1c, %dx
  mov $0x251c, %ax
  int $0x21
  pop %ds
  push %ds
  lds old_int16, %dx
  mov $0x2516, %ax
  int $0x21
  pop %ds
  movb $0, view_on
1:
  ret

# CF clear when the BIOS call in r_ax is one that draws the screen (with
# a view, it is then the program's to draw).
view_draws:
  cmpb $0, view_on
  je 8f
  mov r_ax + 1, %ah
  cmp $0x00, %ah
  je 1f
  cmp $0x02, %ah
  je 1f
  cmp $0x06, %ah
  je 1f
  cmp $0x07, %ah
  jne 8f
1:
  movb $1, view_drawn
  clc
  ret
8:
  stc
  ret

view_tick:
  pushf
  lcall *%cs:old_int1c
  call view_maybe
  iret

# A key waited for (00h, 10h) or polled for (01h, 11h, once after each
# key read): the screen as the program shows it is drawn first.
view_key:
  cmp $0x00, %ah
  je 1f
  cmp $0x10, %ah
  je 1f
  cmp $0x01, %ah
  je 2f
  cmp $0x11, %ah
  je 2f
3:
  ljmp *%cs:old_int16
1:
  call view_maybe
  movb $1, %cs:key_taken
  jmp 3b
2:
  cmpb $0, %cs:key_taken
  je 3b
  movb $0, %cs:key_taken
  call view_maybe
  jmp 3b

# A copy of the screen, unless MERGE.EXE is at work on it; all registers
# kept, as in an interrupt.
view_maybe:
  cmpb $0, %cs:busy
  jne 9f
  cmpb $0, %cs:view_busy
  jne 9f
  call_keeping view_copy
9:
  ret

view_copy:
  movb $1, view_busy
  call video_setup
  jc 8f
  cmpb $0, view_drawn
  jne 1f
  # Rows changed since MERGE.EXE last saw them were drawn by the program;
  # looked at here, not by the object: this may be the timer's interrupt
  # in the middle of a DOS call, and a message is one.
  movb $2, emit
  call scan_screen_here
  call video_setup
1:
  push %es
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x49, %al
  mov %al, view_mode
  call cursor
  mov %ax, view_cursor
  # The cursor's start line has bit 5 set when it is hidden.
  mov %es:0x61, %al
  and $0x20, %al
  mov %al, view_hidden
  pop %es
  # video_setup keeps the screen to as many cells as view_cells holds.
  mov columns, %ax
  mov %al, view_columns
  mov rows, %cx
  mov %cl, view_rows
  mul %cl
  mov %ax, %cx
  mov $view_cells, %di
  call take_cells
  jmp 9f
8:
  # A graphics mode: no text to show.
  push %es
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x49, %al
  pop %es
  mov %al, view_mode
  movb $0, view_columns
  movb $0, view_rows
9:
  incw view_count
  movb $0, view_busy
  ret

# Once the view is the screen, what the program writes to the terminal's
# output through DOS (functions 02h, 06h, 09h and 40h) goes onto it, as
# DOS's CON puts it.
console_output:
  cmpb $0, %cs:console_out
  je chain_int21
  cmp $0x40, %ah
  je console_write
  cmp $0x02, %ah
  je 1f
  cmp $0x09, %ah
  je 1f
  cmp $0x06, %ah
  jne chain_int21
  cmp $0xff, %dl
  je chain_int21
1:
  push %bx
  mov $1, %bx
  call is_output_handle
  pop %bx
  jnz chain_int21
  cmp $0x09, %ah
  je console_string
console_char:
  mov %dl, %al
  call screen_put
  iret

console_string:
  push %si
  mov %dx, %si
1:
  lodsb
  cmp $'$', %al
  je 2f
  call screen_put
  jmp 1b
2:
  pop %si
  iret

console_write:
  call is_output_handle
  jnz chain_int21
  push %cx
  push %si
  mov %dx, %si
  jcxz 3f
2:
  lodsb
  call screen_put
  loop 2b
3:
  pop %si
  pop %cx
  mov %cx, %ax
  clc
  lret $2

# AL onto the screen at the cursor, as DOS's CON shows it: a tab is
# blanks to the next column of eight. Registers kept.
screen_put:
  push %ax
  cmp $9, %al
  jne 2f
1:
  mov $' ', %al
  call teletype_char
  call cursor_col
  test $7, %al
  jnz 1b
  jmp 3f
2:
  call teletype_char
3:
  pop %ax
  ret

teletype_char:
  push %ax
  push %bx
  push %es
  mov $0x40, %bx
  mov %bx, %es
  mov %es:0x62, %bh
  mov $0x07, %bl
  mov $0x0e, %ah
  int $0x10
  pop %es
  pop %bx
  pop %ax
  ret

# An interrupt of zarvel reaches the program as DOS's Ctrl-Break: the
# object preloaded into DOSBox finds break_magic in DOS's memory and sets
# break_flag after it; at the program's next DOS call INT 1Bh runs, then
# its INT 23h handler, as DOS calls it, with the call's own registers,
# and the call goes on when the handler returns. A program that took no
# INT 23h of its own ends there, as DOS ends it.
break_start:
  # Where DOS's memory puts break_magic, as a linear address after the
  # flag: the preloaded object takes its place in DOS memory from it
  # (the BIOS keyboard buffer, for a session with a keyboard).
  mov %cs, %ax
  mov $break_magic, %bx
  call linear_address
  mov %ax, break_linear
  mov %dx, break_linear + 2
  mov $0x3523, %ax
  int $0x21
  mov %bx, child_int23
  mov %es, child_int23 + 2
  mov $0x3521, %ax
  int $0x21
  mov %bx, old_int21
  mov %es, old_int21 + 2
  push %ds
  pop %es
  mov $0x2521, %ax
  mov $break_hook, %dx
  int $0x21
  ret

break_end:
  call io_end
  push %ds
  lds old_int21, %dx
  mov $0x2521, %ax
  int $0x21
  pop %ds
  ret

break_hook:
  cmpb $0, %cs:break_flag
  jne 1f
  call typed_break
  cmp $0x0a, %ah
  je line_input
  cmp $0x01, %ah
  je char_input
  cmp $0x08, %ah
  je char_input
  cmp $0x0c, %ah
  je flush_input
  cmp $0x4400, %ax
  je device_info
  cmp $0x4401, %ax
  je set_device_info
  cmpb $0, %cs:view_drawn
  jne console_output
  cmp $0x3f, %ah
  je handle_io
  cmp $0x40, %ah
  je handle_io
  cmp $0x3c, %ah
  je bind_opened
  cmp $0x3d, %ah
  je bind_opened
  cmp $0x5a, %ah
  je bind_opened
  cmp $0x5b, %ah
  je bind_opened
  cmp $0x6c, %ah
  je bind_opened
  cmp $0x68, %ah
  je commit
  cmp $0x0d, %ah
  je commit
chain_int21:
  ljmp *%cs:old_int21
1:
  movb $0, %cs:break_flag
  int $0x1b
  call program_break
  ljmp *%cs:old_int21

# ---- Handle I/O -----------------------------------------------------------

# DOSBox charges a DOS read or write four emulated cycles a byte, so bulk
# I/O crawled; a read or write of a file the preloaded object has bound
# (handles.h) is asked of it in a message instead, which costs no cycles.
# Anything it does not serve (a device, a buffer outside conventional
# memory, a handle not open for the way) DOSBox does, with its errors.
io_start:
  mov $0x3d81, %ax          # write only, not inherited by the program
  mov $io_file, %dx
  int $0x21
  jc 1f
  mov %ax, io_handle
  mov %cs, %ax
  mov $io_message, %bx
  call linear_address
  mov %ax, io_message + 8
  mov %dx, io_message + 10
  # The run's input, output and standard error, as the agent opened them.
  movb $0, open_access
  xor %ax, %ax
  call bind_handle
  movb $2, open_access
  mov $1, %ax
  call bind_handle
  mov $2, %ax
  call bind_handle
1:
  ret

io_end:
  cmpw $-1, io_handle
  je 1f
  mov $0x3e, %ah
  mov io_handle, %bx
  pushf
  lcall *%cs:old_int21
  movw $-1, io_handle
1:
  ret

# INT 21h 3Fh or 40h from the program, as DOS takes them.
handle_io:
  cmpw $-1, %cs:io_handle
  je 9f
  # DOSBox's own charge for a few bytes is less than a message's cost.
  cmp $32, %cx              # (a write of nothing sets the file's length)
  jb 9f
  push %ax
  push %bx
  smsw %ax                  # in protected or virtual 8086 mode linear
  test $1, %al              # addresses are not DOS's memory
  jnz 8f
  call handle_sfn
  jc 8f
  call sfn_bit
  test %ah, %cs:io_bound(%bx)
  jz 8f
  pop %bx
  pop %ax
  call ask_io
  jc 7f
  mov %cs:io_message + 2, %ax
  sti
  clc
  lret $2
7:
  # Not served: the number is DOSBox's from now on.
  push %ax
  push %bx
  call handle_sfn
  call sfn_bit
  not %ah
  and %ah, %cs:io_bound(%bx)
8:
  pop %bx
  pop %ax
9:
  jmp chain_int21

# INT 21h 3Ch, 3Dh, 5Ah, 5Bh or 6Ch from the program: opened, the file's
# number is bound.
bind_opened:
  cmpw $-1, %cs:io_handle
  je 9f
  movb $2, %cs:open_access
  cmp $0x3d, %ah
  jne 1f
  mov %al, %cs:open_access
1:
  cmp $0x6c, %ah
  jne 2f
  mov %bl, %cs:open_access
2:
  andb $7, %cs:open_access
  pushf
  lcall *%cs:old_int21
  jc 3f
  call_keeping bind_handle
  clc
3:
  sti
  lret $2
9:
  jmp chain_int21

# INT 21h 68h or 0Dh: what the object holds goes to the files first.
commit:
  cmpw $-1, %cs:io_handle
  je 9f
  push %ax
  movb $'F', %cs:io_message
  call_keeping send_io
  pop %ax
9:
  jmp chain_int21

# Binds the file of handle AX, open for open_access, when the object takes
# it. DS our own; registers not kept.
bind_handle:
  mov %ax, %bx
  push %bx
  call handle_sfn
  pop %bx
  jc 9f
  mov %al, io_message + 1
  mov open_access, %al
  mov %al, io_message + 12
  movb $'A', io_message
  push %bx
  call send_io
  pop %bx
  # DOSBox gives a seek by nothing to the file's stream, where the object
  # binds the number it was given.
  mov $0x4201, %ax
  xor %cx, %cx
  xor %dx, %dx
  pushf
  lcall *%cs:old_int21
  movb $'Q', io_message
  call send_io
  mov io_message + 1, %al
  call sfn_bit
  or %ah, io_bound(%bx)
  cmpb $1, io_message
  je 9f
  not %ah
  and %ah, io_bound(%bx)
9:
  ret

# Asks the object to read or write (AH 3Fh or 40h) CX bytes at DS:DX
# through handle BX, whose number it has bound; CF set when it did not.
# The count moved in io_message + 2; registers kept.
ask_io:
  push %ax
  push %bx
  push %cx
  push %dx
  push %ds
  push %ax
  call handle_sfn
  mov %al, %cs:io_message + 1
  pop %ax
  movb $'R', %cs:io_message
  cmp $0x3f, %ah
  je 1f
  movb $'W', %cs:io_message
1:
  mov %cx, %cs:io_message + 2
  mov %dx, %bx
  mov %ds, %ax
  call message_buffer
  push %cs
  pop %ds
  call send_io
  cmpb $1, io_message
  je 2f
  stc
  jmp 3f
2:
  clc
3:
  pop %ds
  pop %dx
  pop %cx
  pop %bx
  pop %ax
  ret

# io_message to the object. DS our own; AX, BX, CX and DX not kept. The
# handle is MERGE.EXE's: while the program runs, its PSP is DOS's current
# one, so ours stands in for the write.
send_io:
  mov $0x51, %ah
  pushf
  lcall *%cs:old_int21
  push %bx
  mov $0x50, %ah
  mov %cs, %bx
  pushf
  lcall *%cs:old_int21
  mov $0x40, %ah
  mov io_handle, %bx
  mov $16, %cx
  mov $io_message, %dx
  pushf
  lcall *%cs:old_int21
  pop %bx
  mov $0x50, %ah
  pushf
  lcall *%cs:old_int21
  ret

# DX:AX: the linear address of AX:BX, a segment and an offset. CX not
# kept.
linear_address:
  mov $16, %cx
  mul %cx
  add %bx, %ax
  adc $0, %dx
  ret

# io_message's buffer: the linear address of AX:BX. AX, CX and DX not kept.
message_buffer:
  call linear_address
  mov %ax, %cs:io_message + 4
  mov %dx, %cs:io_message + 6
  ret

# AL: the system file number of the program's handle BX; CF set when that
# is not open. AH not kept.
handle_sfn:
  push %bx
  push %di
  push %es
  mov %bx, %di
  mov $0x62, %ah
  pushf
  lcall *%cs:old_int21
  mov %bx, %es
  cmp %es:0x32, %di
  jae 8f
  les %es:0x34, %bx
  mov %es:(%bx,%di), %al
  cmp $0xff, %al
  je 8f
  clc
  jmp 9f
8:
  stc
9:
  pop %es
  pop %di
  pop %bx
  ret

# The byte of io_bound for number AL in BX, its bit in AH.
sfn_bit:
  push %cx
  mov %al, %cl
  and $7, %cl
  mov $1, %ah
  shl %cl, %ah
  xor %bx, %bx
  mov %al, %bl
  shr $3, %bx
  pop %cx
  ret

# DOS's break: the program's INT 23h handler, as DOS calls it; a program
# that took none ends there, as DOS ends it. Registers kept when the
# handler returns.
program_break:
  push %ax
  push %bx
  push %es
  mov $0x3523, %ax
  pushf
  lcall *%cs:old_int21
  cmp %cs:child_int23, %bx
  jne 2f
  mov %es, %ax
  cmp %cs:child_int23 + 2, %ax
  jne 2f
  mov $0x4c00, %ax
  int $0x21
2:
  pop %es
  pop %bx
  pop %ax
  int $0x23
  ret

# A Ctrl-C typed at the session's keyboard waits in the BIOS's buffer; as
# DOS does with BREAK OFF, a call of console I/O (functions 01h to 0Ch, a
# write to the output when that is the terminal's) takes it as DOS's
# break, so a tool that shows its progress is interrupted and cleans up.
# Registers kept.
typed_break:
  cmp $0x01, %ah
  jb 9f
  cmp $0x0c, %ah
  jbe 1f
  cmp $0x40, %ah
  jne 9f
  call is_output_handle
  jnz 9f
1:
  push %ax
  mov $0x01, %ah
  int $0x16
  jz 8f
  cmp $0x2e03, %ax
  jne 8f
  xor %ah, %ah
  int $0x16
  pop %ax
  jmp dos_ctrl_c
8:
  pop %ax
9:
  ret

# Output to a terminal is the console's, as at DOSBox's prompt: IOCTL
# 4400h says a handle of the run's output is a device (bit 7), so that a C
# runtime writes it out by line, and setting its mode (4401h, a binary
# stream's raw bit) is taken as a console takes it. The output stays the
# run's own file, so its bytes come out as they are.
note_output:
  cmpb $0, console_out
  je 1f
  push %es
  mov $0x62, %ah
  int $0x21
  mov %bx, %es
  les %es:0x34, %bx
  mov %es:1(%bx), %al
  mov %al, out_sft
  pop %es
1:
  ret

device_info:
  call is_output_handle
  jz 1f
  ljmp *%cs:old_int21
1:
  mov $0x80c2, %dx
  mov %dx, %ax
  clc
  lret $2

set_device_info:
  call is_output_handle
  jz 1f
  ljmp *%cs:old_int21
1:
  clc
  lret $2

# ZF set when handle BX of the program is the run's output, to a
# terminal; registers kept.
is_output_handle:
  push %ax
  cmpb $0, %cs:console_out
  je 8f
  call handle_sfn
  jc 8f
  cmp %cs:out_sft, %al
  jmp 9f
8:
  test %sp, %sp             # ZF clear
9:
  pop %ax
  ret

# INT 21h 0Ch: DOS flushes the keyboard's type-ahead, then reads as AL
# says. Standard input redirected from a file or pipe has none to flush:
# DOSBox would read all of it away first, so that `printf 'y\r\n' | prog`
# never gave prog its y. Then only the read is made, as on DOS.
flush_input:
  call stdin_is_device
  jnz 3f
  cmp $0x0a, %al
  je 2f
  cmp $0x01, %al
  je 2f
  cmp $0x06, %al
  je 2f
  cmp $0x07, %al
  je 2f
  cmp $0x08, %al
  je 2f
  iret                      # only a flush, of nothing
2:
  mov %al, %ah
3:
  cmp $0x0a, %al
  je line_input
  cmp $0x01, %al
  je char_input
  cmp $0x08, %al
  je char_input
  ljmp *%cs:old_int21

# A line read with INT 21h 0Ah (or 0Ch with 0Ah), without the line feeds
# DOSBox keeps in it: DOS's line editing takes Ctrl-J (LF) as no
# character of the line, so that a script of CR LF lines reads as on DOS.
# A Ctrl-C typed into it (DOSBox keeps it as a character) is DOS's: "^C",
# then INT 23h, and the line is read anew if the handler returns.
line_input:
  push %ax
  movb $1, %cs:line_flag
  pushf
  lcall *%cs:old_int21
  movb $0, %cs:line_flag
  push %cx
  push %si
  push %di
  mov %dx, %si
  inc %si
  xor %ch, %ch
  mov (%si), %cl
  inc %si
  mov %si, %di
  xor %ah, %ah
1:
  # The count, then the CR after it.
  mov (%si), %al
  inc %si
  cmp $0x03, %al
  jne 5f
  call stdin_is_device
  jnz 4f
  mov $0x03, %al
5:
  cmp $0x0a, %al
  je 2f
  mov %al, (%di)
  inc %di
  inc %ah
2:
  test %cx, %cx
  jz 3f
  dec %cx
  jmp 1b
3:
  # AH counted the CR too.
  dec %ah
  mov %dx, %si
  mov %ah, 1(%si)
  pop %di
  pop %si
  pop %cx
  pop %ax
  iret
4:
  pop %di
  pop %si
  pop %cx
  call dos_ctrl_c
  pop %ax
  jmp line_input

# INT 21h 01h or 08h: a Ctrl-C read is DOS's, as in a line.
char_input:
  push %ax
  pushf
  lcall *%cs:old_int21
  cmp $0x03, %al
  jne 2f
  call stdin_is_device
  jnz 1f
2:
  add $2, %sp               # the call's AX
  iret
1:
  call dos_ctrl_c
  pop %ax
  jmp char_input

# ZF clear when standard input is a device (the console), set for a file
# or pipe, where a Ctrl-C is a byte like any other. Registers kept.
stdin_is_device:
  push %ax
  push %bx
  push %dx
  mov $0x4400, %ax
  xor %bx, %bx
  pushf
  lcall *%cs:old_int21
  jnc 1f
  xor %dl, %dl
1:
  test $0x80, %dl
  pop %dx
  pop %bx
  pop %ax
  ret

# What DOS does at a Ctrl-C in console input: "^C" and a new line, then
# the program's INT 23h (DOS's own ends the program).
dos_ctrl_c:
  push %ax
  push %dx
  mov $0x02, %ah
  mov $'^', %dl
  int $0x21
  mov $'C', %dl
  int $0x21
  mov $'\r', %dl
  int $0x21
  mov $'\n', %dl
  int $0x21
  pop %dx
  pop %ax
  jmp program_break

# The program has ended: what is left of its line and of its screen goes
# out, INT 10h is given back, Y:\SCR closed.
screen_end:
  movb $0, live
  movb $0, fast_ok
  cmpw $-1, scr_handle
  je 1f
  # A screen the view drew has no lines left to give.
  cmpb $0, view_drawn
  jne 2f
  call flush_line
  call video_setup
  jc 2f
  movb $1, emit
  call scan_screen
  call flush_line
2:
  push %ds
  lds old_int10, %dx
  mov $0x2510, %ax
  int $0x21
  pop %ds
  mov $0x3e, %ah
  mov scr_handle, %bx
  int $0x21
  movw $-1, scr_handle
1:
  ret

int10_handler:
  cmp $0x0e, %ah
  jne int10_calls
  cmpb $0, %cs:fast_ok
  je int10_calls
  cmpb $0, %cs:busy
  je teletype_fast
int10_calls:
  cmpb $0, %cs:busy
  jne 9f
  cmp $0x0e, %ah
  je 1f
  cmp $0x09, %ah
  je 1f
  cmp $0x0a, %ah
  je 1f
  cmp $0x13, %ah
  je 1f
  cmp $0x02, %ah
  je 1f
  cmp $0x00, %ah
  je 1f
  cmp $0x06, %ah
  je 1f
  cmp $0x07, %ah
  je 1f
9:
  ljmp *%cs:old_int10
1:
  movb $1, %cs:busy
  mov %ax, %cs:r_ax
  mov %cx, %cs:r_cx
  mov %dx, %cs:r_dx
  mov %bp, %cs:r_bp
  mov %es, %cs:r_es
  call_keeping before_bios
  pushf
  lcall *%cs:old_int10
  call_keeping after_bios
  movb $0, %cs:busy
  iret

# The BIOS's teletype with the call's registers (teletype_fast's on the
# stack), the cursor it had noted in tt_cursor; then `routine`.
.macro bios_then routine
  mov %dx, tt_cursor
  pop %dx
  pop %bx
  pop %es
  pop %ds
  pushf
  lcall *%cs:old_int10
  call_keeping \routine
  movb $0, %cs:busy
  iret
.endm

# On to 8f unless the BIOS data at `offset` (ES 40h) is still `kept`.
.macro bios_still offset, kept, reg
  mov %es:\offset, \reg
  cmp \kept, \reg
  jne 8f
.endm

# A teletype character that stays in its row, or a line feed, on the
# active page as MERGE.EXE last set it up, is most of what a program
# writes with the BIOS: taken here, with a fraction of before_bios's and
# after_bios's instructions (DOSBox runs so many of them in a millisecond
# of the DOS clock). CR, BS and BEL write no cell; anything else is theirs.
teletype_fast:
  movb $1, %cs:busy
  push %ds
  push %es
  push %bx
  push %dx
  push %cs
  pop %ds
  mov $0x40, %dx
  mov %dx, %es
  cmp %es:0x62, %bh
  jne 8f
  bios_still 0x49, fast_mode, %bl
  bios_still 0x4a, fast_columns, %bx
  bios_still 0x84, fast_rows, %bl
  bios_still 0x4e, scan_page, %bx
  mov %es:0x62, %bl
  and $7, %bx
  shl $1, %bx
  mov %es:0x50(%bx), %dx
  cmp cur_row, %dh
  jne 8f
  cmp rows, %dh
  jae 8f
  cmp $0x20, %al
  jb 5f
  mov %dl, %bl
  xor %bh, %bh
  inc %bx
  cmp columns, %bx
  jae 8f
  mov %al, line_buf - 1(%bx)
  cmp line_len, %bx
  jbe 1f
  mov %bx, line_len
1:
  bios_then cell_taken
5:
  cmp $'\n', %al
  je line_feed_fast
  cmp $'\r', %al
  je 6f
  cmp $8, %al
  je 6f
  cmp $7, %al
  je 6f
8:
  pop %dx
  pop %bx
  pop %es
  pop %ds
  movb $0, %cs:busy
  jmp int10_calls
6:
  pop %dx
  pop %bx
  pop %es
  pop %ds
  movb $0, %cs:busy
  ljmp *%cs:old_int10

# A line feed (teletype_fast's registers on the stack): what changed on
# the screen and then the line go out (the object's scan, mode 3), the
# BIOS moves the cursor down or scrolls, and a scrolled page is taken. The
# rows and columns must be the BIOS's own, so that its last row is ours.
line_feed_fast:
  mov fast_rows, %bl
  xor %bh, %bh
  inc %bx
  cmp rows, %bx
  jne 8b
  mov fast_columns, %bx
  cmp columns, %bx
  jne 8b
  push %ax
  push %si
  mov video_seg, %es
  mov scan_page, %si
  movb $3, emit
  mov $'S', %al
  call ask_screen
  pop %si
  pop %ax
  jc 8b
  bios_then line_fed

# The cell the BIOS wrote, into `seen`.
cell_taken:
  mov video_seg, %es
  mov scan_page, %si
  jmp take_cursor_cell

line_fed:
  mov rows, %ax
  dec %ax
  cmp tt_cursor + 1, %al
  jne 1f
  mov video_seg, %es
  mov scan_page, %si
  jmp take_page
1:
  call cursor_row
  mov %al, cur_row
  ret

before_bios:
  cmpb $0, view_drawn
  jne 9f
  call view_draws
  jnc 9f
  call video_setup
  jc 9f
  # A character that stays in its row changes its cell only: the screen
  # is looked at when the BIOS may move it (a new row, a scroll), which
  # spares a teletype its cost of a scan for each character.
  movb $0, one_cell
  cmpb $0x0e, r_ax + 1
  jne 1f
  call cursor
  mov %ax, tt_cursor
  call teletype_stays
  jc 1f
  movb $1, one_cell
  jmp 2f
1:
  # What the program wrote into video memory since, before the BIOS adds
  # to the screen; with a view, that is the program drawing its screen.
  mov $1, %al
  add view_on, %al
  mov %al, emit
  call scan_screen
  cmpb $0, view_drawn
  jne 9f
2:
  mov r_ax + 1, %ah
  cmp $0x0e, %ah
  je teletype
  cmp $0x09, %ah
  je chars_at_cursor
  cmp $0x0a, %ah
  je chars_at_cursor
  cmp $0x13, %ah
  je string
  cmp $0x02, %ah
  je set_cursor
  cmp $0x00, %ah
  jne 9f
  call flush_line
9:
  ret

after_bios:
  cmpb $0x00, r_ax + 1
  jne 1f
  # A new mode: a graphics one is noted, and shows nothing.
  push %es
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x49, %al
  pop %es
  call is_text_mode
  jnc 1f
  mov %al, gfx_mode
1:
  cmpb $0, view_drawn
  jne 9f
  call video_setup
  jc 9f
  # What the BIOS wrote is in the line, or was no text (a cleared window).
  cmpb $0, one_cell
  je 3f
  call take_teletype_cell
  jmp 4f
3:
  # A teletype scroll moved every row: the whole page is taken at once.
  call teletype_scrolled
  jc 3f
  call take_page
  jmp 4f
3:
  movb $0, emit
  call scan_screen
4:
  cmpb $0, wrap
  jne 2f
  call cursor_row
  cmp cur_row, %al
  je 9f
2:
  movb $0, wrap
  call flush_line
  call cursor_row
  mov %al, cur_row
9:
  ret

# CF clear when the teletype character in r_ax leaves the cursor in its
# row on the screen, cursor as `cursor` gives it in AX.
teletype_stays:
  cmp rows, %ah
  jae 8f
  mov %al, %dl
  mov r_ax, %al
  cmp $'\n', %al
  je 8f
  call writes_no_cell
  je 9f
  xor %dh, %dh
  inc %dx
  cmp columns, %dx
  jae 8f
9:
  clc
  ret
8:
  stc
  ret

# ZF set when teletype character AL writes no cell: CR and BS move the
# cursor, BEL rings.
writes_no_cell:
  cmp $'\r', %al
  je 1f
  cmp $8, %al
  je 1f
  cmp $7, %al
1:
  ret

# The cell the teletype character in r_ax was written into, at tt_cursor,
# into `seen` (CR, BS and BEL write none). ES:SI the page.
take_teletype_cell:
  mov r_ax, %al
  call writes_no_cell
  je 9f
# The cell at tt_cursor, ES:SI the page, into `seen`. AX, BX, DX not kept.
take_cursor_cell:
  mov tt_cursor + 1, %al
  xor %ah, %ah
  mulw columns
  mov tt_cursor, %dl
  xor %dh, %dh
  add %dx, %ax
  shl $1, %ax
  mov %ax, %bx
  mov %es:(%bx,%si), %ax
  mov %ax, seen_cells(%bx)
9:
  ret

# Teletype: a character at the cursor, which moves on; CR, LF, BS and BEL
# are the cursor's.
teletype:
  mov r_ax, %al
  cmp $'\n', %al
  je flush_line
  call writes_no_cell
  je 9f
  call cursor_col
  mov %ax, %di
  inc %ax
  cmp columns, %ax
  jb 1f
  movb $1, wrap             # the BIOS goes on on the next row
1:
  mov r_ax, %al
  mov $1, %cx
  jmp put_chars
9:
  ret

# 09h, 0Ah: CX characters at the cursor, which stays.
chars_at_cursor:
  call cursor_col
  mov %ax, %di
  mov r_ax, %al
  mov r_cx, %cx
  jmp put_chars

# 02h: a cursor on another row ends the line.
set_cursor:
  mov r_dx + 1, %al
  cmp cur_row, %al
  je 9f
  call flush_line
  mov r_dx + 1, %al
  mov %al, cur_row
9:
  ret

# 13h: the string at ES:BP, CX characters (with attributes between them
# when bit 1 of AL is set), from row DH, column DL, as teletype does.
string:
  mov r_dx + 1, %al
  cmp cur_row, %al
  je 1f
  call flush_line
  mov r_dx + 1, %al
  mov %al, cur_row
1:
  mov r_dx, %al
  mov %al, %cl
  xor %ch, %ch
  mov %cx, %di
  mov r_cx, %cx
  mov r_bp, %si
  push %es
  mov r_es, %es
2:
  jcxz 8f
  mov %es:(%si), %al
  inc %si
  testb $2, r_ax
  jz 3f
  inc %si
3:
  dec %cx
  cmp $'\n', %al
  jne 4f
  push %cx
  push %si
  push %di
  call flush_line
  pop %di
  pop %si
  pop %cx
  jmp 2b
4:
  cmp $'\r', %al
  jne 5f
  xor %di, %di
  jmp 2b
5:
  cmp $8, %al
  jne 6f
  test %di, %di
  jz 2b
  dec %di
  jmp 2b
6:
  cmp $7, %al
  je 2b
  cmp columns, %di
  jb 7f
  push %cx
  push %si
  call flush_line
  pop %si
  pop %cx
  xor %di, %di
7:
  mov %al, line_buf(%di)
  inc %di
  cmp line_len, %di
  jbe 2b
  mov %di, line_len
  jmp 2b
8:
  pop %es
  ret

# AL, CX times, into the line from column DI (within the row).
put_chars:
  jcxz 9f
  cmp columns, %di
  jae 9f
  mov %al, line_buf(%di)
  inc %di
  dec %cx
  cmp line_len, %di
  jbe put_chars
  mov %di, line_len
  jmp put_chars
9:
  ret

# The line as it stands, without its trailing blanks, and CR LF; then a
# blank one. Nothing for an empty line. Past line_len the line is blank.
flush_line:
  mov line_len, %cx
  test %cx, %cx
  jz 2f
  mov $line_buf, %dx
  push %cx
  call write_text_line
  pop %cx
  movw $0, line_len
  # What it held and the CR LF written after it (a rep counts its turns
  # against the DOS clock).
  add $2, %cx
  cmp $(line_end - line_buf), %cx
  jbe fill_cx
  jmp fill_line
2:
  ret

fill_line:
  mov $(line_end - line_buf), %cx
fill_cx:
  push %es
  push %ds
  pop %es
  mov $line_buf, %di
  mov $' ', %al
  rep stosb
  pop %es
  ret

# CX characters at DX, trailing blanks left out, then CR LF (written into
# the buffer after them), to Y:\SCR;
# nothing when all are blanks.
write_text_line:
  mov %dx, %si
  add %cx, %si
1:
  jcxz 9f
  dec %si
  cmpb $' ', (%si)
  jne 2f
  dec %cx
  jmp 1b
2:
  # The handle is MERGE.EXE's: while the program runs, its PSP is DOS's
  # current one, so ours stands in for the write.
  push %cx
  push %dx
  mov $0x51, %ah
  int $0x21
  push %bx
  mov $0x50, %ah
  mov %cs, %bx
  int $0x21
  pop %bx
  pop %dx
  pop %cx
  # The line and its CR LF in one write (each buffer has room for them).
  push %bx
  mov %dx, %di
  add %cx, %di
  movw $0x0a0d, (%di)
  add $2, %cx
  mov $0x40, %ah
  mov scr_handle, %bx
  int $0x21
  pop %bx
  mov $0x50, %ah
  int $0x21
9:
  ret

# The rows of the screen that differ from `seen`, the screen as MERGE.EXE
# last saw it: each is taken into `seen` and (emit 1) goes out as a line,
# after what the BIOS line held, or (emit 2) sets view_drawn. One string
# compare finds the next row that differs, so a screen as it was costs a
# few instructions. ES:SI is the page, as video_setup left it.
scan_screen:
  cmpb $0, native_screen
  je scan_screen_here
  push %ax
  mov $'S', %al
  call ask_screen
  pop %ax
  jnc 9f
scan_screen_here:
  mov %si, scan_page
  mov columns, %ax
  mulw rows
  mov %ax, %cx              # the cells left to compare
  mov $seen_cells, %di
1:
  test %cx, %cx
  jz 9f
  push %ds
  push %es
  push %ds
  push %es
  pop %ds                   # DS: video memory; ES: ours
  pop %es
  repe cmpsw
  pop %es
  pop %ds
  je 9f                     # the rest is as seen
  # The row of the cell that differs, from its start.
  mov %di, %ax
  sub $seen_cells + 2, %ax
  shr $1, %ax
  xor %dx, %dx
  divw columns
  mulw columns
  shl $1, %ax
  mov %ax, %si
  add scan_page, %si
  mov %ax, %di
  add $seen_cells, %di
  call take_row
  cmpb $0, emit
  je 4f
  cmpb $2, emit
  jne 2f
  movb $1, view_drawn
  jmp 4f
2:
  push %si
  push %di
  call flush_line
  pop %di
  pop %si
  push %si
  push %di
  # The row's characters, one after the other, as a line (in the buffer
  # MERGE.TXT was read into, which has served).
  mov $file_buffer, %di
  mov columns, %cx
5:
  mov %es:(%si), %al
  test %al, %al
  jnz 6f
  mov $' ', %al
6:
  mov %al, (%di)
  inc %di
  add $2, %si
  loop 5b
  mov columns, %cx
  mov $file_buffer, %dx
  push %es
  call write_text_line
  pop %es
  pop %di
  pop %si
4:
  # On from the next row.
  mov columns, %ax
  shl $1, %ax
  add %ax, %si
  add %ax, %di
  mov %di, %cx
  sub $seen_cells, %cx
  shr $1, %cx
  neg %cx
  mov columns, %ax
  mulw rows
  add %ax, %cx
  jmp 1b
9:
  ret

# CF clear when the teletype call in r_ax scrolled the screen: it began
# on the last row with a line feed or at the last column.
teletype_scrolled:
  cmpb $0x0e, r_ax + 1
  jne 8f
  mov rows, %ax
  dec %ax
  cmp tt_cursor + 1, %al
  jne 8f
  cmpb $'\n', r_ax
  je 9f
  mov tt_cursor, %al
  xor %ah, %ah
  inc %ax
  cmp columns, %ax
  jb 8f
9:
  clc
  ret
8:
  stc
  ret

# The page at ES:SI into `seen`. Registers kept.
take_page:
  cmpb $0, native_screen
  je 1f
  push %ax
  mov $'P', %al
  call ask_screen
  pop %ax
  jc 1f
  ret
1:
  push %ax
  push %cx
  push %dx
  push %di
  mov columns, %ax
  mulw rows
  mov %ax, %cx
  mov $seen_cells, %di
  call take_cells
  pop %di
  pop %dx
  pop %cx
  pop %ax
  ret

# The row at ES:SI into `seen` at DI. Registers kept.
take_row:
  push %cx
  mov columns, %cx
  call take_cells
  pop %cx
  ret

# CX cells at ES:SI into our own memory at DI. Registers kept.
take_cells:
  push %cx
  push %si
  push %di
  push %ds
  push %es
  push %ds
  push %es
  pop %ds
  pop %es
  rep movsw
  pop %es
  pop %ds
  pop %di
  pop %si
  pop %cx
  ret

# ES:SI: the page on the screen, when it shows text (CF clear); the
# columns and rows in `columns` and `rows`.
video_setup:
  push %ax
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x49, %al
  mov %al, fast_mode
  call is_text_mode
  jc 8f
  mov $0xb800, %dx
  cmp $7, %al
  jne 1f
  mov $0xb000, %dx
1:
  mov %es:0x4a, %ax
  mov %ax, fast_columns
  cmp $(line_end - line_buf), %ax
  jbe 2f
  mov $(line_end - line_buf), %ax
2:
  mov %ax, columns
  xor %ah, %ah
  mov %es:0x84, %al
  mov %al, fast_rows
  inc %ax
  cmp $2, %ax
  jae 3f
  mov $25, %ax
3:
  cmp $50, %ax
  jbe 4f
  mov $50, %ax
4:
  # No more cells than `seen` and the view hold.
  push %ax
  push %dx
  mulw columns
  cmp $4000, %ax
  pop %dx
  pop %ax
  jbe 5f
  dec %ax
  jmp 4b
5:
  mov %ax, rows
  mov %es:0x4e, %si
  mov %si, scan_page
  mov %dx, %es
  mov %dx, video_seg
  clc
  jmp 9f
8:
  movb $0xff, fast_mode     # no text: teletype_fast leaves it alone
  stc
9:
  pop %ax
  ret

# CF clear when mode AL (its top bit, "keep the screen", left out) is text.
is_text_mode:
  push %ax
  and $0x7f, %al
  cmp $3, %al
  jbe 1f
  cmp $7, %al
  je 1f
  pop %ax
  stc
  ret
1:
  pop %ax
  clc
  ret

# The cursor on the active page, from the BIOS data: AL its column, AH
# its row.
cursor:
  push %es
  push %bx
  mov $0x40, %ax
  mov %ax, %es
  mov %es:0x62, %bl
  and $7, %bx
  shl $1, %bx
  mov %es:0x50(%bx), %ax
  pop %bx
  pop %es
  ret

# AX: the cursor's column; its row.
cursor_col:
  call cursor
  xor %ah, %ah
  ret

cursor_row:
  call cursor
  mov %ah, %al
  xor %ah, %ah
  ret

old_int10: .word 0, 0
# Y:\ZARVEL.IO, and the message to the preloaded object (handles.h): the
# operation (its answer after), the system file number, the count (what
# was moved after), the buffer's and the message's own linear addresses,
# the access mode.
io_handle: .word -1
io_message: .space 16
io_file: .asciz "Y:\\ZARVEL.IO"
# The system file numbers the object serves, a bit each.
io_bound: .space 32
open_access: .byte 0
old_int21: .word 0, 0
child_int23: .word 0, 0
# Found by the preloaded object (wire.h has the same bytes), the flag just
# after it.
console_out: .byte 0
out_sft: .byte 0xff
break_magic: .ascii "zArVeL-BrEaK-01"
break_flag: .byte 0
break_linear: .long 0
# Set while DOS reads a line (INT 21h 0Ah): a Ctrl-C typed then comes
# with an Enter after it, as DOSBox's line input ends only at one.
line_flag: .byte 0
# The view of the screen, as the preloaded object reads it, just after the
# line flag: set while a copy is made; copies made; the program draws its
# screen; the video mode, the columns and rows copied, the cursor's column
# and row and whether it is hidden; then the cells, a character and its
# attribute each (wire.h has the layout).
view_busy: .byte 0
view_count: .word 0
view_drawn: .byte 0
view_mode: .byte 0
view_columns: .byte 0
view_rows: .byte 0
view_cursor: .byte 0, 0
view_hidden: .byte 0
view_cells: .space 8000
view_cells_end:
view_on: .byte 0
key_taken: .byte 0
old_int1c: .word 0, 0
old_int16: .word 0, 0
scr_handle: .word -1
emit: .byte 0
wrap: .byte 0
gfx_mode: .byte 0
cur_row: .byte 0
r_ax: .word 0
r_cx: .word 0
r_dx: .word 0
r_bp: .word 0
r_es: .word 0
scr_txt: .asciz "Y:\\SCR"
# The screen as the preloaded object reads and writes it for a scan
# (screen.h has the layout): the page's segment and offset, the columns
# and rows, the BIOS line's length; MERGE.EXE at work on the screen; the
# object may look between BIOS calls; Y:\SCR's system file number; the
# line; the screen as MERGE.EXE last saw it.
screen_state:
video_seg: .word 0
scan_page: .word 0
columns: .word 80
rows: .word 25
line_len: .word 0
busy: .byte 0
live: .byte 0
scr_sfn: .byte 0xff
  .byte 0
line_buf: .space 132
line_end:
  .space 2                  # a CR LF after a whole line
seen_cells: .space 8000
native_screen: .byte 0
video_kept: .space 16
# The BIOS's mode, columns and rows as video_setup last found them; a
# teletype character may take the short way.
fast_mode: .byte 0xff
fast_columns: .word 0
fast_rows: .byte 0
fast_ok: .byte 0
one_cell: .byte 0
tt_cursor: .word 0

message: .ascii "Bad command or file name\r\n"
message_end:
too_big: .ascii "Program too big to fit in memory\r\n"
too_big_end:
bad_exe: .ascii "Error in EXE file\r\n"
bad_exe_end:
denied: .ascii "Access denied\r\n"
denied_end:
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
rc_digits_end: .ascii "\r\n    "
fcb_a: .space 37
fcb_b: .space 37
child_tail: .space 130
program: .space 130
file_buffer: .space 260
file_buffer_end:
  .space 256
stack_top:
  .balign 16
exe_end:
