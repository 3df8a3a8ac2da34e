#include "kernel/comm.h"

#include "kernel/machine.h"
#include "win/log.h"

int CommBuild(Machine* m, bool with_channel_name) {
  StackSetTop(m, StackGetTop(m) + (with_channel_name ? 2 : 1));
  StackPoke(m, 0, kNil);
  LogWrite(LogError, "(!) Comm texts are not available yet\n");
  return ERROR_AT_LINE(ErrSyntax);
}
