// The package Callback3D from a script: functions kept on a node's handle
// under identifiers and called with named arguments, and the Arg3D lists.
#include <gtest/gtest.h>

#include "kivgl/kivgl_fixture.h"

namespace {

// Both entry functions report through the say helpers, one line for each check, with nil spelled
// out. Arguments are evaluated before the helper prints, so what a callback prints comes before
// the line showing its result.
const char kScript[] = R"(
fun say(t)= _fooS t; 0;;
fun sayI(t, v)= _fooS strcat t if v == nil then "nil" else itoa v; 0;;
fun sayF(t, v)= _fooS strcat t if v == nil then "nil" else ftoa v; 0;;
fun held(t, f)= _fooS strcat t if f == nil then "nil" else "set"; 0;;

fun first(s, h, a)= say "first"; concArg3D_I "n" 1 nil;;
fun second(s, h, a)= say "second"; concArg3D_I "n" 1 + getArg3D_I "n" a a;;
// A nil name gives a nil Arg3D.
fun none(s, h, a)= say "none"; concArg3D_I nil 0 a;;
fun relink(s, h, a)= M3setH3dCB s h 5 nil; M3setH3dCB s h 6 @first; concArg3D_I "n" 9 a;;

fun callbacks()=
	let M3create _channel 0 0 0 0 0 -> s in
	let M3createShell s -> h in
	(
		sayI "set " M3setH3dCB s h 7 @first;
		sayI "again " M3setH3dCB s h 7 @second;
		sayI "exec " getArg3D_I "n" M3execH3dCB s h 7 concArg3D_I "n" 41 nil;
		held "other " M3execH3dCB s h 8 nil;
		held "get 7 " M3getH3dCB s h 7;
		held "get 8 " M3getH3dCB s h 8;
		M3setH3dCB s h 1 @first;
		M3setH3dCB s h 2 @first;
		M3setH3dCB s h 3 @first;
		sayI "remove 2 " M3setH3dCB s h 2 nil;
		sayI "remove 9 " M3setH3dCB s h 9 nil;
		held "get 1 " M3getH3dCB s h 1;
		held "get 2 " M3getH3dCB s h 2;
		held "get 3 " M3getH3dCB s h 3;
		sayI "exec 3 " getArg3D_I "n" M3execH3dCB s h 3 nil;
		M3setH3dCB s h 4 @none;
		held "none " M3execH3dCB s h 4 nil;
		M3setH3dCB s h 5 @relink;
		sayI "relink " getArg3D_I "n" M3execH3dCB s h 5 nil;
		held "get 5 " M3getH3dCB s h 5;
		held "get 6 " M3getH3dCB s h 6;
		sayI "negative " M3setH3dCB s h (-3) @first;
		sayI "minus one " M3setH3dCB s h (-1) @first;
		sayI "nil session " M3setH3dCB nil h 1 @first;
		sayI "deleted " (M3delObj s h; M3setH3dCB s h 1 @first);
		held "deleted get " M3getH3dCB s h 1;
		0
	);;

fun args()=
	let concArg3D_I "n" 5 nil -> a in
	let concArg3D_I "n" 6 a -> b in
	let concArg3D_F "n" 1.5 b -> c in
	let M3create _channel 0 0 0 0 0 -> s in
	let M3createShell s -> h in
	(
		sayI "same list " if a == b then 1 else 0;
		sayI "i " getArg3D_I "n" c;
		sayF "f " getArg3D_F "n" c;
		sayI "new front " if c == b then 1 else 0;
		sayI "absent " getArg3D_I "m" c;
		sayF "only as I " getArg3D_F "n" b;
		sayI "nil name " if nil == concArg3D_I nil 1 nil then 1 else 0;
		sayI "nil value " getArg3D_I "v" concArg3D_I "v" nil nil;
		sayI "handle " if h == getArg3D_H3d "h" concArg3D_H3d "h" h nil then 1 else 0;
		sayI "nil handle " if nil == getArg3D_H3d "h" concArg3D_H3d "h" nil nil then 1 else 0;
		0
	);;
)";

// A second function under identifier 7 replaces the first: it gets n = 41 and returns 1 + 41 = 42.
// Removing an absent identifier still gives 0, while calling one gives nil. The relink callback
// removes itself and adds another during its own call, and its result of 9 must still come back.
// Negative identifiers, a nil session and a deleted node are refused with nil.
TEST(Callback3DTest, CallbacksAreKeptReplacedRemovedAndCalled) {
  KivGlScript s(kScript, "Vesk Software 3D Engine");
  ASSERT_EQ(s.Run("callbacks"), 0);
  EXPECT_EQ(s.Printed(),
            "set 0\nagain 0\nsecond\nexec 42\nother nil\nget 7 set\nget 8 nil\n"
            "remove 2 0\nremove 9 0\nget 1 set\nget 2 nil\nget 3 set\nfirst\nexec 3 1\n"
            "none\nnone nil\nrelink 9\nget 5 nil\nget 6 set\n"
            "negative nil\nminus one nil\nnil session nil\ndeleted nil\ndeleted get nil\n");
}

// Adding a name again with the same kind changes the entry in place, so the list stays the same
// one and reads 6. Another kind gets a new entry in front, and each getter passes over entries of
// other kinds: n reads as 6 or 1.5 from one list. A nil integer is stored and reads back as -1,
// unlike a nil handle.
TEST(Callback3DTest, NamedArgumentsByKindAndName) {
  KivGlScript s(kScript, "Vesk Software 3D Engine");
  ASSERT_EQ(s.Run("args"), 0);
  EXPECT_EQ(s.Printed(),
            "same list 1\ni 6\nf 1.500000\nnew front 0\nabsent nil\nonly as I nil\nnil name 1\n"
            "nil value -1\nhandle 1\nnil handle 1\n");
}

}  // namespace
