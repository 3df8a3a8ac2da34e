// window.pkg: creating windows, their reflexes and the natives that act on
// them.
#include "native_args.h"
#include "packages.h"
#include "registration.h"
#include "text_natives.h"
#include "transparency.h"
#include "window_create.h"
#include "window_natives.h"

namespace {

const NativeRecord kWindowPackage[] = {
    {"_CRwindow", 8, Native__CRwindow, "fun [ Chn ObjWin I I I I I S ] ObjWin"},
    {"_CRscrollWindow", 10, Native__CRscrollWindow, "fun [Chn ObjWin I I I I I I I S] [ObjWin ObjWin]"},
    {"_CBwinPaint", 3, Native__CBwinPaint, "fun [ObjWin fun [ ObjWin u0 ] u1 u0] ObjWin"},
    {"_CBwinMove", 3, Native__CBwinMove, "fun [ObjWin fun [ ObjWin u0 I I] u1 u0] ObjWin"},
    {"_CBwinSize", 3, Native__CBwinSize, "fun [ObjWin fun [ ObjWin u0 I I] u1 u0] ObjWin"},
    {"_CBwinClick", 3, Native__CBwinClick, "fun [ObjWin fun [ ObjWin u0 I I I] u1 u0] ObjWin"},
    {"_CBwinUnclick", 3, Native__CBwinUnclick, "fun [ObjWin fun [ ObjWin u0 I I I] u1 u0] ObjWin"},
    {"_CBwinKeydown", 3, Native__CBwinKeydown, "fun [ObjWin fun [ ObjWin u0 I I] u1 u0] ObjWin"},
    {"_CBwinKeyup", 3, Native__CBwinKeyup, "fun [ObjWin fun [ ObjWin u0 I] u1 u0] ObjWin"},
    {"_CBwinDestroy", 3, Native__CBwinDestroy, "fun [ObjWin fun [ ObjWin u0] u1 u0] ObjWin"},
    {"_CBcursorMove", 3, Native__CBcursorMove, "fun [ObjWin fun [ ObjWin u0 I I I ] u1 u0] ObjWin"},
    {"_CBwinFocus", 3, Native__CBwinFocus, "fun [ ObjWin fun [ ObjWin u0 ] u1 u0] ObjWin"},
    {"_CBwinKillFocus", 3, Native__CBwinKillFocus, "fun [ ObjWin fun [ ObjWin u0 ] u1 u0] ObjWin"},
    {"_CBwinDClick", 3, Native__CBwinDClick, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin"},
    {"_CBwinDropFile", 3, Native__CBwinDropFile, "fun [ObjWin fun [ObjWin u0 I I [P r1]]u1 u0] ObjWin"},
    {"_CBwinClose", 3, Native__CBwinClose, "fun [ObjWin fun [ ObjWin u0] u1 u0] ObjWin"},
    {"_CBwinWheel", 3, Native__CBwinWheel, "fun [ObjWin fun [ObjWin u0 I I I I] u1 u0] ObjWin"},
    {"_CBwinSuspend", 3, Native__CBwinSuspend, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin"},
    {"_CBwinResume", 3, Native__CBwinResume, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin"},
    {"_GETwindowSizePosition", 1, Native__GETwindowSizePosition, "fun [ObjWin] [ I I I I ]"},
    {"_GETwindowPositionSize", 1, Native__GETwindowPositionSize, "fun [ ObjWin ] [ I I I I ]"},
    {"_GETwindowExSizePosition", 1, Native__GETwindowExSizePosition, "fun [ObjWin] [ I I I I ]"},
    {"_GETwindowExPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjWin ] [ I I I I ]"},
    {"_SIZEwindow", 5, Native__SIZEwindow, "fun [ObjWin I I I I] ObjWin"},
    {"_POSITIONwindow", 5, Native__POSITIONwindow, "fun [ ObjWin I I I I ] ObjWin"},
    {"_SIZEwindowEx", 5, Native__SIZEwindowEx, "fun [ObjWin I I I I] ObjWin"},
    {"_POSITIONwindowEx", 5, Native__POSITIONwindowEx, "fun [ObjWin I I I I] ObjWin"},
    {"_MVwindow", 3, Native__MVwindow, "fun [ ObjWin I I ] ObjWin"},
    {"_SHOWwindow", 2, Native__SHOWwindow, "fun [ ObjWin I ] ObjWin"},
    {"_GETscreenSize", 0, Native__GETscreenSize, "fun [ ] [I I ] "},
    {"_SETwindowName", 2, Native__SETwindowName, "fun [ObjWin S] ObjWin"},
    {"_SETfocus", 1, Native__SETfocus, "fun [ObjWin] ObjWin"},
    {"_TOPwindow", 1, Native__TOPwindow, "fun [ObjWin] ObjWin"},
    {"_PAINTwindow", 1, Native__PAINTwindow, "fun [ObjWin] ObjWin"},
    {"_CLRwindow", 1, Native__CLRwindow, "fun [ObjWin] ObjWin"},
    {"_DSwindow", 1, Native__DSwindow, "fun [ ObjWin ] I"},
    {"_GETsysColor", 1, Native__GETsysColor, "fun [I] I"},
    {"_TXTout", 7, Native__TXTout, "fun [ ObjWin ObjFont I I I I S] ObjWin"},
    {"_SETwindowMinSize", 3, Native__SETwindowMinSize, "fun [ObjWin I I] ObjWin"},
    {"_SETwindowMaxSize", 3, Native__SETwindowMaxSize, "fun [ObjWin I I] ObjWin"},
    {"_ENwindow", 2, Native__ENwindow, "fun [ObjWin I] ObjWin"},
    {"_SETwindowStyle", 2, Native__SETwindowStyle, "fun [ObjWin I] ObjWin"},
    {"_FULLSCREENwindow", 3, Native__FULLSCREENwindow, "fun [ObjWin I I] I"},
    {"_DESKTOPwindow", 1, Native__DESKTOPwindow, "fun [ObjWin] I"},
    {"_SETwindowTransparency", 4, Native__SETwindowTransparency, "fun [ObjWin I I I] ObjWin"},
    {"_SIMULATEwindowTransparency", 2, Native__SIMULATEwindowTransparency, "fun [ObjWin I] ObjWin"},
    {"_PAINTrectangle", 10, Native__PAINTrectangle, "fun [ ObjWin I I I I I I I I I] ObjWin"},
    {"_PAINTline", 8, Native__PAINTline, "fun [ ObjWin I I I I I I I ] ObjWin"},
    {"_PAINTcircle", 9, Native__PAINTcircle, "fun [ ObjWin I I I I I I I I] ObjWin"},
};
// The array takes its length from its rows, so a row dropped or added by accident stops the build
// here; change the number together with the table. It is made up of 2 creators, 17 reflex setters
// and 30 other natives. Only the number of rows is checked: a row's argument count and type text
// have to be kept in step by hand.
static_assert(std::size(kWindowPackage) == 49);

}  // namespace

// Passes the machine, the package name and the whole table on, and returns the result of
// RegisterPackage2D unchanged, so the caller has to look at it to learn how registration went. The
// table is a constant at namespace scope and its texts are literals, so pointers into either stay
// valid for as long as this module is loaded. A new native needs only a row above and a
// declaration in one of the included headers; nothing changes here.
int RegisterWindowPackage(Machine* m) { return RegisterPackage2D(m, "window.pkg", kWindowPackage); }
