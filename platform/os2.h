// The OS/2 control-program (DOSCALLS) and session-manager (SESMGR) services
// that zarvel calls, with the types, records and constants they use.
//
// The program's logic includes only this header and crt.h for the platform;
// one implementation per platform provides them (the *-posix.cc files for
// Linux, see platform/README.md; fake/ for the unit tests).
#ifndef ZARVEL_PLATFORM_OS2_H
#define ZARVEL_PLATFORM_OS2_H

#include <cstdint>

// Base types. Every ULONG-class value is 32 bits wide, as on OS/2.
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using BYTE = unsigned char;
using PULONG = ULONG*;
using PBYTE = BYTE*;
using PCHAR = char*;
using PSZ = char*;
using PCSZ = const char*;
using PVOID = void*;

using APIRET = ULONG;  // result of a service, NO_ERROR for success
using HFILE = ULONG;
using HPIPE = HFILE;
using PHPIPE = HPIPE*;
using TID = ULONG;
using PTID = TID*;
using PID = ULONG;
using PPID = PID*;

// Entry of a thread started with DosCreateThread.
using PFNTHREAD = void (*)(ULONG);
// A routine of the exit list; it gets the termination code (TC_*).
using PFNEXITLIST = void (*)(ULONG);

// Result codes. The numbers are those the platform publishes.
enum : APIRET {
  NO_ERROR = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_WRITE_PROTECT = 19,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_OUT_OF_STRUCTURES = 84,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INTERRUPT = 95,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_INVALID_NAME = 123,
  ERROR_WAIT_NO_CHILDREN = 128,
  ERROR_CHILD_NOT_COMPLETE = 129,
  ERROR_MAX_THRDS_REACHED = 164,
  ERROR_BUSY = 170,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_ENVVAR_NOT_FOUND = 203,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_PIPE_BUSY = 231,
  ERROR_NO_DATA = 232,
  ERROR_PIPE_NOT_CONNECTED = 233,
  ERROR_THREAD_NOT_TERMINATED = 294,
  ERROR_INVALID_THREADID = 309,
  ERROR_SMG_SESSION_NOT_FOUND = 369,
};

// DosCreateNPipe open mode.
enum : ULONG {
  NP_ACCESS_INBOUND = 0x0000,
  NP_ACCESS_OUTBOUND = 0x0001,
  NP_ACCESS_DUPLEX = 0x0002,
  NP_NOINHERIT = 0x0080,
  NP_NOWRITEBEHIND = 0x4000,
};

// DosCreateNPipe pipe mode: the low byte is the instance count.
enum : ULONG {
  NP_WAIT = 0x0000,
  NP_NOWAIT = 0x8000,
  NP_TYPE_BYTE = 0x0000,
  NP_TYPE_MESSAGE = 0x0400,
  NP_READMODE_BYTE = 0x0000,
  NP_READMODE_MESSAGE = 0x0100,
  NP_ICOUNT = 0x00FF,
};

// DosExitList order codes.
enum : ULONG {
  EXLST_ADD = 1,
  EXLST_REMOVE = 2,
  EXLST_EXIT = 3,
};

// DosStopSession scopes.
enum : ULONG {
  STOP_SESSION_SPECIFIED = 0,
  STOP_SESSION_ALL = 1,
};

// DosCreateThread flags.
enum : ULONG {
  CREATE_READY = 0,
  CREATE_SUSPENDED = 1,
  STACK_SPARSE = 0,
  STACK_COMMITTED = 2,
};

// DosWaitThread / DosWaitChild options and actions, DosExit actions.
enum : ULONG {
  DCWW_WAIT = 0,
  DCWW_NOWAIT = 1,
  DCWA_PROCESS = 0,
  DCWA_PROCESSTREE = 1,
  EXIT_THREAD = 0,
  EXIT_PROCESS = 1,
};

// DosWaitChild termination codes.
enum : ULONG {
  TC_EXIT = 0,
  TC_HARDERROR = 1,
  TC_TRAP = 2,
  TC_KILLPROCESS = 3,
  TC_EXCEPTION = 4,
};

// STARTDATA field values.
enum : USHORT {
  SSF_RELATED_INDEPENDENT = 0,
  SSF_RELATED_CHILD = 1,
  SSF_FGBG_FORE = 0,
  SSF_FGBG_BACK = 1,
  SSF_TRACEOPT_NONE = 0,
  SSF_INHERTOPT_SHELL = 0,
  SSF_INHERTOPT_PARENT = 1,
  SSF_TYPE_DEFAULT = 0,
  SSF_TYPE_FULLSCREEN = 1,
  SSF_TYPE_WINDOWABLEVIO = 2,
  SSF_TYPE_PM = 3,
  SSF_TYPE_VDM = 4,
  SSF_TYPE_WINDOWEDVDM = 7,
  SSF_CONTROL_VISIBLE = 0x0000,
  SSF_CONTROL_INVISIBLE = 0x0001,
  SSF_CONTROL_MAXIMIZE = 0x0002,
  SSF_CONTROL_MINIMIZE = 0x0004,
  SSF_CONTROL_NOAUTOCLOSE = 0x0008,
  SSF_CONTROL_SETPOS = 0x8000,
};

// Session start record, fields in the platform's order.
struct STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PSZ PgmTitle;
  PSZ PgmName;
  PBYTE PgmInputs;
  PBYTE TermQ;
  PBYTE Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  PSZ IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  PSZ ObjectBuffer;
  ULONG ObjectBuffLen;
};
using PSTARTDATA = STARTDATA*;

struct RESULTCODES {
  ULONG codeTerminate;
  ULONG codeResult;
};
using PRESULTCODES = RESULTCODES*;

// Process information block.
struct PIB {
  ULONG pib_ulpid;
  ULONG pib_ulppid;
  ULONG pib_hmte;
  PCHAR pib_pchcmd;
  PCHAR pib_pchenv;
  ULONG pib_flstatus;
  ULONG pib_ultype;
};
using PPIB = PIB*;

struct TIB2 {
  ULONG tib2_ultid;
  ULONG tib2_ulpri;
  ULONG tib2_version;
  USHORT tib2_usMCCount;
  USHORT tib2_fMCForceFlag;
};

// Thread information block.
struct TIB {
  PVOID tib_pexchain;
  PVOID tib_pstack;
  PVOID tib_pstacklimit;
  TIB2* tib_ptib2;
  ULONG tib_version;
  ULONG tib_ordinal;
};
using PTIB = TIB*;

// Process and environment.
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);
// Finds an environment variable; *value points into the environment.
APIRET DosScanEnv(PCSZ name, PCSZ* value);
APIRET DosDelete(PCSZ file_name);
// Ends the calling thread (EXIT_THREAD) or the whole process (EXIT_PROCESS).
[[noreturn]] void DosExit(ULONG action, ULONG result);
// Adds a routine to the exit list (EXLST_ADD), or removes it; each runs
// once as the process ends, whether by exit or by a terminating signal,
// and ends with DosExitList(EXLST_EXIT, nullptr).
APIRET DosExitList(ULONG order, PFNEXITLIST routine);
APIRET DosSleep(ULONG ms);

// Named pipes. A name has the form \PIPE\name.
APIRET DosCreateNPipe(PCSZ name, PHPIPE pipe, ULONG open_mode, ULONG pipe_mode, ULONG out_buffer,
                      ULONG in_buffer, ULONG timeout_ms);
// Waits until a client has opened the pipe.
APIRET DosConnectNPipe(HPIPE pipe);
APIRET DosDisConnectNPipe(HPIPE pipe);
// Reads up to `length` bytes; *actual 0 means the client closed its end.
// A pipe set to NP_NOWAIT answers ERROR_NO_DATA when it is empty for now.
APIRET DosRead(HFILE file, PVOID buffer, ULONG length, PULONG actual);
// Sets the pipe's blocking mode (NP_WAIT or NP_NOWAIT, byte read mode).
APIRET DosSetNPHState(HPIPE pipe, ULONG state);

// Threads.
APIRET DosCreateThread(PTID tid, PFNTHREAD entry, ULONG param, ULONG flags, ULONG stack_size);
APIRET DosWaitThread(PTID tid, ULONG option);

// Sessions and child processes.
APIRET DosStartSession(PSTARTDATA start, PULONG session_id, PPID pid);
APIRET DosWaitChild(ULONG action, ULONG option, PRESULTCODES result, PPID ended_pid, PID pid);
// Ends a session this process started, as a whole: its processor and
// everything it started. OS/2 stops only child sessions this way; here an
// independent session is ended too.
APIRET DosStopSession(ULONG scope, ULONG session_id);

#endif  // ZARVEL_PLATFORM_OS2_H
