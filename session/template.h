// The lines of the batch file. Each variant of zarvel links one template
// file: template-redirecting.cc or template-plain.cc.
#ifndef ZARVEL_SESSION_TEMPLATE_H
#define ZARVEL_SESSION_TEMPLATE_H

extern const char Batch_line1[];
// Takes the command text, then the output pipe name.
extern const char Batch_line2[];
// Takes the return-code pipe name.
extern const char Batch_line3[];

#endif  // ZARVEL_SESSION_TEMPLATE_H
