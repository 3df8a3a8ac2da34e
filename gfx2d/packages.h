// The registration function of every package and registrar of the plug-in,
// each defined in the room of its package. All take the machine and return 0
// or the kernel's code. registration.cpp calls them in their fixed order.
#pragma once

#include "kernel/machine.h"

int RegisterTypesPackage(Machine* m);       // types.pkg
int RegisterConstPackage(Machine* m);       // const.pkg
int RegisterWindowPackage(Machine* m);      // window.pkg
int RegisterTextPackage(Machine* m);        // text.pkg
int RegisterButtonPackage(Machine* m);      // button.pkg
int RegisterMenuPackage(Machine* m);        // menu.pkg
int RegisterBoxPackage(Machine* m);         // box.pkg
int RegisterBitmapPackage(Machine* m);      // bitmap.pkg
int RegisterFontPackage(Machine* m);        // font.pkg
int RegisterCursorPackage(Machine* m);      // cursor.pkg
int RegisterListBoxPackage(Machine* m);     // listbox.pkg
int RegisterRichTextPackage(Machine* m);    // richtext.pkg
int RegisterTreePackage(Machine* m);        // wtree.pkg
int RegisterListBitmapPackage(Machine* m);  // listbitmap.pkg
int RegisterListTabPackage(Machine* m);     // listtab.pkg
int RegisterHelpPackage(Machine* m);        // help.pkg
int RegisterHeaderPackage(Machine* m);      // iwnhead.pkg

// Registrars of object types and messages (results ignored but the last).
int RegisterTaskIconType(Machine* m);    // "OBJTYPTASKICON"
int RegisterSoundType(Machine* m);       // "OBJTYPSOUND"
int RegisterWavePackage(Machine* m);     // "OBJTYPAVMEDIA" and wave.pkg
int RegisterVideoType(Machine* m);       // "OBJTYPVIDEO"
int RegisterPrinterMessage(Machine* m);  // the print dialog's message
int RegisterColorsPackage(Machine* m);   // COLORS.pkg

int RegisterSoundPackage(Machine* m);       // sound.pkg
int RegisterAudioCmpPackage(Machine* m);    // AudioCmp.pkg
int RegisterPrinterPackage(Machine* m);     // PRINTER.pkg
int RegisterVideoPackage(Machine* m);       // VIDEO.pkg
int RegisterVideoCodecPackage(Machine* m);  // VDOCODEC.pkg
int RegisterTaskIconPackage(Machine* m);    // TASKICON.pkg

// After RegisterPackages2D, from the load entry.
int RegisterAlphaBitmapPackage(Machine* m);  // AlphaBitmap.pkg-1.1
int RegisterJpegPackage(Machine* m);         // JPEG.pkg
int RegisterDialogPackage(Machine* m);       // DLG.pkg, "OBJTYPDIAL", "OBJTYPFILE"
int RegisterTxtsysPackage(Machine* m);       // txtsys.pkg
int RegisterActiveXPackage(Machine* m);      // ACTIVEX.pkg
int RegisterOsVersionPackage(Machine* m);    // osversion.pkg

// At unload, from the free entry: destroys the tooltip window of button.pkg.
void DestroyTooltip2D();
// At unload, from the free entry: stops the player and the recorder, so
// that no device outlives the buffers it plays or fills.
void CloseSoundStreams();
