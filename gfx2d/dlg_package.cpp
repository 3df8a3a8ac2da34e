// DLG.pkg: the script types of the dialogs and files, and the files read by
// handle with their path helpers (raw_files.h). The dialogs' rows and
// "OBJTYPDIAL" join here when the dialogs room is built.
#include "packages.h"
#include "raw_files.h"
#include "registration.h"

int RegisterDialogPackage(Machine* m) {
  if (RegisterFileType() < 0) return -1;
  constexpr NativeRecord kRows[] = {
      {"OpenBox", -3, {}, nullptr},
      {"OpenBoxMulti", -3, {}, nullptr},
      {"SaveBox", -3, {}, nullptr},
      {"MessageBox", -3, {}, nullptr},
      {"File", -3, {}, nullptr},
      {"_FILEOpen", 2, Native__FILEOpen, "fun [Chn P] File"},
      {"_FILEClose", 1, Native__FILEClose, "fun [File] I"},
      {"_FILESeek", 3, Native__FILESeek, "fun [File I I] I"},
      {"_FILETell", 1, Native__FILETell, "fun [File] I"},
      {"_FILESize", 1, Native__FILESize, "fun [File] I"},
      {"_FILERead", 2, Native__FILERead, "fun [File I] S"},
      {"_GetFileNameFromP", 1, Native__GetFileNameFromP, "fun [P] S"},
      {"_GetFileNameFromW", 1, Native__GetFileNameFromW, "fun [W] S"},
      {"_PtoVesk", 1, Native__PtoVesk, "fun [P] S"},
  };
  return RegisterPackage2D(m, "DLG.pkg", kRows);
}
