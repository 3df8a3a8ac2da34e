// What text.pkg's controls give other rooms: the line-ok reflex of an edit
// line and the transparent text of a dialog's text controls.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// Enter in an edit line whose object has a line-ok reflex: the reflex with
// the whole text; 1 when it ran, 0 otherwise.
int FireLineOkReflex(Machine* m, WndHandle window);
// A dialog asked for a text control's colours (WM_CTLCOLOREDIT): the text
// over what is there when its flags have ET_TRANSPARENT.
void ApplyTextTransparency(Machine* m, WndHandle control, uint32_t colors);

// The natives that richtext.pkg registers under its own names too; they
// take rich texts (kind 10) as well.
int Native__GETtext(Machine* m);       // also _GETrichText
int Native__GETline(Machine* m);       // also _GETrichTextLine
int Native__SCROLLtext(Machine* m);    // also _SCROLLrichText
int Native__PAINTtext(Machine* m);     // also _PAINTrichText
int Native__GETfirstLine(Machine* m);  // also _GETrichTextFirstLine
