// DLG.pkg: the dialogs (dialog_boxes.h), and the files read by handle with
// their path helpers (raw_files.h).
#include "dialog_boxes.h"
#include "packages.h"
#include "raw_files.h"
#include "registration.h"

// The types come before the natives: the dialog natives use the type number and message ids that
// RegisterDialogBoxes stores.
int RegisterDialogPackage(Machine* m) {
  // The two calls report differently: one gives 0 for success, the other fails only below 0. When
  // the first fails, the second is not run.
  if (RegisterDialogBoxes(m) != 0 || RegisterFileType() < 0) return -1;
  // The rows with -3 and no function carry the type names that the signatures below use. The four
  // _DLGrfl natives run the same code, so their signatures alone tell scripts what the reflex
  // receives: a path, a list of paths, a path, or 1 or 0 for a message box.
  constexpr NativeRecord kRows[] = {
      {"OpenBox", -3, {}, nullptr},
      {"OpenBoxMulti", -3, {}, nullptr},
      {"SaveBox", -3, {}, nullptr},
      {"MessageBox", -3, {}, nullptr},
      {"File", -3, {}, nullptr},
      {"_DLGOpenFile", 5, Native__DLGOpenFile, "fun [Chn ObjWin S S S] OpenBox"},
      {"_DLGOpenFileMulti", 5, Native__DLGOpenFileMulti, "fun [Chn ObjWin S S S] OpenBoxMulti"},
      {"_DLGSaveFile", 5, Native__DLGSaveFile, "fun [Chn ObjWin S S S] SaveBox"},
      {"_DLGMessageBox", 5, Native__DLGMessageBox, "fun [Chn ObjWin S S I] MessageBox"},
      {"_DLGrflopen", 3, Native__DLGrflopen, "fun [OpenBox fun [OpenBox u0 P] u1 u0] OpenBox"},
      {"_DLGrflopenMulti", 3, Native__DLGrflopenMulti,
       "fun [OpenBoxMulti fun [OpenBoxMulti u0 [P r1]] u1 u0] OpenBoxMulti"},
      {"_DLGrflsave", 3, Native__DLGrflsave, "fun [SaveBox fun [SaveBox u0 W] u1 u0] SaveBox"},
      {"_DLGrflmessage", 3, Native__DLGrflmessage, "fun [MessageBox fun [MessageBox u0 I] u1 u0] MessageBox"},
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
