// The lines of the batch file. Each variant of zarvel links one template
// file: template-redirecting.cc or template-plain.cc.
#ifndef ZARVEL_SESSION_TEMPLATE_H
#define ZARVEL_SESSION_TEMPLATE_H

extern const char Batch_line1[];
// Takes the command text, then the output pipe name.
extern const char Batch_line2[];
// Takes the return-code pipe name.
extern const char Batch_line3[];
// 1 when line 3 reports the DOS command's own exit code, 0 when it always
// reports 0.
extern const int Batch_reports_code;

#endif  // ZARVEL_SESSION_TEMPLATE_H
