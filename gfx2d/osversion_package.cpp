// osversion.pkg: which system the machine runs on; here always Unix.
#include "native_args.h"
#include "packages.h"
#include "registration.h"

namespace {
// Serves both as the OS_UNIX constant and as the answer of _GETosVersion, so a script's comparison
// of the two holds.
constexpr int32_t kOsUnix = 1033;
}

// With a count of 0 there is no argument to overwrite, so Answer pushes the result.
int Native__GETosVersion(Machine* m) { return NativeArgs{m, 0}.Answer(IntValue(kOsUnix)); }

int RegisterOsVersionPackage(Machine* m) {
  // Rows with -1 carry a constant value instead of a function.
  constexpr NativeRecord kRows[] = {
      {"OS_UNKNOWN", -1, IntValue(0), "I"},
      {"OS_WIN95", -1, IntValue(257), "I"},
      {"OS_WIN98", -1, IntValue(258), "I"},
      {"OS_WINMe", -1, IntValue(259), "I"},
      {"OS_WINNT4", -1, IntValue(260), "I"},
      {"OS_WIN2000", -1, IntValue(261), "I"},
      {"OS_WINXp", -1, IntValue(262), "I"},
      {"OS_WINUNKNOWN", -1, IntValue(263), "I"},
      {"OS_MAC", -1, IntValue(520), "I"},
      {"OS_UNIX", -1, IntValue(kOsUnix), "I"},
      {"_GETosVersion", 0, Native__GETosVersion, "fun [] I"},
  };
  return RegisterPackage2D(m, "osversion.pkg", kRows);
}
