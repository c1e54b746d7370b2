/*
 * Fills the session-start record from the option flags and the run-state strings, storing pointers
 * into those strings rather than copies, so Batname must be set beforehand and the strings left
 * unchanged until the session has started.
 */
#include "zarvel/session/startdata.h"

#include <string>

#include "zarvel/invocation/settings.h"
#include "zarvel/run/runstate.h"

namespace {

// The settings block lasts until the process ends: the record points to it.
std::string Dos_settings;

}  // namespace

void setup_startdata(STARTDATA* start) {
  start->Length = 60;
  start->Related = SSF_RELATED_INDEPENDENT;
  start->FgBg = Opt_foreground ? SSF_FGBG_FORE : SSF_FGBG_BACK;
  start->TraceOpt = SSF_TRACEOPT_NONE;
  start->PgmTitle = PgmTitle.data();
  start->TermQ = nullptr;
  start->InheritOpt = SSF_INHERTOPT_PARENT;
  start->SessionType = SSF_TYPE_WINDOWEDVDM;
  start->IconFile = nullptr;
  start->PgmHandle = 0;
  start->PgmControl = Opt_visible ? SSF_CONTROL_VISIBLE : SSF_CONTROL_INVISIBLE;
  start->InitXPos = 30;
  start->InitYPos = 40;
  start->InitXSize = 200;
  start->InitYSize = 140;
  start->Reserved = 0;
  start->ObjectBuffer = ObjBuf;
  start->ObjectBuffLen = sizeof ObjBuf;
  if (Opt_settings) {
    Dos_settings = get_dos_settings(PgmSettingsFile.c_str());
    // Taken only after the assignment above, which may move the string's storage.
    start->Environment = reinterpret_cast<PBYTE>(Dos_settings.data());
  } else {
    start->Environment = nullptr;
  }
  start->PgmName = nullptr;
  // With no program named, the DOS shell gets these inputs: Batname "n42.bat" gives "/c n42.bat",
  // and /c makes the shell exit once the batch file ends.
  PgmCmdLine = "/c " + Batname;
  start->PgmInputs = reinterpret_cast<PBYTE>(PgmCmdLine.data());
}
