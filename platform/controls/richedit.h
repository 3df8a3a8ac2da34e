// The class "RichEdit": the multi-line edit of the text controls with runs
// of character format (bold, italic, underline, strikeout, colour, height
// in twips, baseline offset, face), a background colour and read-only.
// Structures travel as plain pointers in the messages' parameters, valid
// while the message is handled.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr char kRichEditClass[] = "RichEdit";

// What a character format carries (CFM_) and its effects (CFE_).
constexpr uint32_t kRichMaskBold = 0x00000001;
constexpr uint32_t kRichMaskItalic = 0x00000002;
constexpr uint32_t kRichMaskUnderline = 0x00000004;
constexpr uint32_t kRichMaskStrikeout = 0x00000008;
constexpr uint32_t kRichMaskCharset = 0x08000000;
constexpr uint32_t kRichMaskOffset = 0x10000000;
constexpr uint32_t kRichMaskFace = 0x20000000;
constexpr uint32_t kRichMaskColour = 0x40000000;
constexpr uint32_t kRichMaskSize = 0x80000000;
constexpr uint32_t kRichBold = 0x00000001;
constexpr uint32_t kRichItalic = 0x00000002;
constexpr uint32_t kRichUnderline = 0x00000004;
constexpr uint32_t kRichStrikeout = 0x00000008;
constexpr uint32_t kRichAutoColour = 0x40000000;
constexpr uint8_t kRichDefaultCharset = 1;
constexpr int kRichFaceSize = 32;  // the face's bytes with its NUL

// CHARFORMAT's fields.
struct RichCharFormat {
  uint32_t mask = 0;
  uint32_t effects = 0;
  int32_t height = 0;   // twips (1/1440 inch, 15 a pixel at 96 per inch)
  int32_t offset = 0;   // twips above the baseline, negative below
  uint32_t colour = 0;  // 0x00BBGGRR
  uint8_t charset = 0;
  char face[kRichFaceSize] = {};
};

// Heights and offsets are held to what the fonts group draws: characters
// of at most 16384 pixels.
constexpr int32_t kRichMaxTwips = 16384 * 15;
// The format of text given no other: DejaVu Sans 11 pixels high, black.
constexpr int32_t kRichDefaultTwips = 165;

// A range of characters (CHARRANGE); a maximum of -1 is the text's end.
struct RichRange {
  int32_t min = 0, max = 0;
};
// A point in the client (POINTL).
struct RichPoint {
  int32_t x = 0, y = 0;
};

// The messages beyond the edit's (WM_USER + n).
constexpr uint32_t kMsgRichGetSelection = 0x0434;   // (0, RichRange*)
constexpr uint32_t kMsgRichSetSelection = 0x0437;   // (0, const RichRange*): the selection kept
constexpr uint32_t kMsgRichGetCharFormat = 0x043A;  // (1 the selection's, RichCharFormat*): its first character's, or
                                                    // what an empty selection carries
constexpr uint32_t kMsgRichSetBackground = 0x0443;  // (0, colour 0x00BBGGRR; non-zero: the window colour)
constexpr uint32_t kMsgRichSetCharFormat = 0x0444;  // (1 the selection, const RichCharFormat*): 1, 0 refused
constexpr uint32_t kRichSelection = 1;              // SCF_SELECTION
// EM_CHARFROMPOS of a rich edit: (0, const RichPoint*) answers the
// character nearest to the point.

// Registers the class; true when it is registered, now or before.
bool RichEditRegisterClass();
