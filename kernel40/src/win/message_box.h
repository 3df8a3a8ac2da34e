// Message boxes of the host. There is no display to show them on, so none
// ever blocks: the box is written to the log and answered at once. While
// logging is off (before a start, after the teardown) it goes to standard
// error instead, so that it is never lost.
#pragma once

// A Yes/No question; with no one to answer it, the answer is No.
bool MessageBoxAsk(const char* text, const char* caption);

// A message with only an OK button.
void MessageBoxShow(const char* text, const char* caption);
