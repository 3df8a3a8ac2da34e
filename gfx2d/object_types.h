// The plug-in's object types: registered at load in this order, each object
// created, found and destroyed by the number the kernel gave its type.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

enum ObjectType2D : int32_t {
  TypeWindow2D,      // "OBJTYPWINDOW"
  TypeButton2D,      // "OBJTYPBUTTON"
  TypeText2D,        // "OBJTYPTEXT"
  TypeFont2D,        // "OBJTYPFONT"
  TypeCheck2D,       // "OBJTYPCHECK"
  TypeMenu2D,        // "OBJTYPMENU"
  TypeMenuItem2D,    // "OBJTYPMENUITEM"
  TypeComboBox2D,    // "OBJTYPCOMBOBOX"
  TypeBitmap2D,      // "OBJTYPBITMAP"
  TypeCursor2D,      // "OBJTYPCURSOR"
  TypeListBox2D,     // "OBJTYPLISTBOX"
  TypeRichText2D,    // "OBJTYPRICHTEXT"
  TypeTree2D,        // "OBJTYPTREE"
  TypeListBitmap2D,  // "OBJTYPLISTBITMAP"
  TypeListTab2D,     // "OBJTYPLISTTAB"
  TypeHeader2D,      // "OBJTYPHEADER"
  kObjectTypes2D,
};

// The kernel's number of the type; -1 before registration.
int32_t ObjectTypeNumber(ObjectType2D type);
// Registers the sixteen types in order, keeping their numbers.
void RegisterObjectTypes2D();

// Destructors (machine, handle, script value); each returns 0. Those of the
// rooms not built yet are declared with their rooms.
int ReleaseWindowObject(Machine* m, int32_t handle, Value value);
int ReleaseBitmapListObject(Machine* m, int32_t handle, Value value);
