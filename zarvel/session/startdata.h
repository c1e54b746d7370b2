// The record that starts the DOS session.
#ifndef ZARVEL_SESSION_STARTDATA_H
#define ZARVEL_SESSION_STARTDATA_H

#include "platform/os2.h"

// Fills the record for a windowed DOS session that runs the batch file;
// reads the DOS settings file when -s was given. Sets PgmCmdLine.
void setup_startdata(STARTDATA* start);

#endif  // ZARVEL_SESSION_STARTDATA_H
