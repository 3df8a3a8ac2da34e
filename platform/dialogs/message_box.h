// Message boxes with yes and no: headless, the next answer of a queue the
// tests fill; otherwise (or with the queue empty) no box is shown and the
// answer is no, for the caller to log.
#pragma once

#include <cstdint>

constexpr int kMessageBoxYes = 6;  // IDYES
constexpr int kMessageBoxNo = 7;   // IDNO

struct MessageBoxAnswer {
  int answer = kMessageBoxNo;
  bool shown = false;  // false: nobody saw the box
};

// The text and caption are kept as the box's record for the tests.
MessageBoxAnswer DialogMessageBox(const char* text, const char* caption);
// An answer for the next box (tests).
void MessageBoxQueueAnswer(int answer);
// The text and caption of the last box asked, and how many were asked.
const char* MessageBoxLastText();
const char* MessageBoxLastCaption();
int MessageBoxCount();
// Drops the queued answers and the record.
void MessageBoxReset();
