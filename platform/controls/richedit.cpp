/*
 * Runs an edit control whose text bytes each carry the number of a character format, kept in a
 * table per window. A message goes to the shared edit input code first, then to RichMessage, and
 * to the default procedure if neither handled it. An edit changes the EditBuffer first and then
 * the array of format numbers over the same bytes, so that the two stay equally long. Nothing of
 * the layout is stored: BoxOf (heights) and PlacesOf (horizontal places) work it out from the
 * formats whenever painting, hit testing or scrolling needs it.
 */
#include "platform/controls/richedit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/edit_buffer.h"
#include "platform/controls/edit_input.h"
#include "platform/controls/edit_messages.h"
#include "platform/controls/edit_view.h"
#include "platform/controls/text_paint.h"
#include "platform/display/compose.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

// System colours of the picture.
constexpr int kWindow = 5, kWindowText = 8, kHighlight = 13, kHighlightText = 14;
// A twip is 1/1440 inch, so 15 of them make a pixel at 96 pixels per inch.
constexpr int kTwipsPerPixel = 15;

// One character's format.
struct Format {
  uint32_t effects = 0;  // bold, italic, underline, strikeout, automatic colour
  int32_t height = kRichDefaultTwips;
  int32_t offset = 0;
  // Painting uses this only while the automatic colour effect is off.
  uint32_t colour = 0;
  std::string face;
  // Decides which formats count as the same. A new field has to be added here, or formats that
  // differ only in it would share one number.
  auto Key() const { return std::tie(effects, height, offset, colour, face); }
  bool operator<(const Format& o) const { return Key() < o.Key(); }
};

// The numbers in chars and pending are indices into table, and numbers is the way back from a
// format to its index, so whatever renumbers the table has to rewrite all of them together.
struct RichState final : EditControl {
  explicit RichState(WndHandle window) : window(window) {}
  EditBuffer& buffer() override { return buffer_; }
  bool Replace(std::string_view text, bool honour_limit) override;
  bool Delete(bool backward) override;
  std::optional<std::string> Incoming(std::string_view text) override { return EditLowercased(window, text); }
  // A format chosen for an empty selection belongs to that caret place, so it is given up when the
  // selection moves.
  void SelectionMoved() override { pending.reset(); }
  std::optional<size_t> PlaceAt(int x, int y) override;
  std::optional<int> PlaceX(size_t at) override;
  size_t PlaceOnLine(int line, int x) override;
  int VisibleLines() override;
  int WidestLine() override;
  int ColumnWidth() override;
  void ScrollToCaret() override;
  void Redraw() override;
  void RedrawSelection() override { Redraw(); }
  void RedrawCaret() override;

  WndHandle window;
  EditBuffer buffer_{true};
  std::vector<Format> table;           // the formats in use, by number
  std::map<Format, uint32_t> numbers;  // and their numbers
  std::vector<uint32_t> chars;         // the format of each character
  std::optional<uint32_t> pending;     // what an empty selection carries
  std::optional<uint32_t> background;  // 0x00BBGGRR, none: the window colour
};

// The states are held by pointer, so a RichState keeps its address when the map grows.
std::unordered_map<WndHandle, std::unique_ptr<RichState>>& States() {
  static std::unordered_map<WndHandle, std::unique_ptr<RichState>> states;
  return states;
}

// Gives equal formats one number, adding an entry only for a new one. f must not refer into
// s->table: push_back can move the entries, and f is read again after it.
uint32_t Intern(RichState* s, const Format& f) {
  auto it = s->numbers.find(f);
  if (it != s->numbers.end()) return it->second;
  auto n = static_cast<uint32_t>(s->table.size());
  s->table.push_back(f);
  s->numbers.emplace(f, n);
  return n;
}

// Formats no character uses any more are dropped once they outnumber the
// characters.
void Compact(RichState* s) {
  // With 10 characters this waits for 84 formats. At most one for each character and the pending
  // one are kept, so many new formats must come before the next pass.
  if (s->table.size() < 2 * s->chars.size() + 64) return;
  std::vector<Format> old = std::move(s->table);
  s->table.clear();
  s->numbers.clear();
  std::unordered_map<uint32_t, uint32_t> renumbered;
  // Interns a number from the old table the first time it is met and reuses the answer afterwards:
  // chars 5, 9, 5 become 0, 1, 0.
  auto keep = [&](uint32_t n) {
    auto [it, made] = renumbered.emplace(n, 0);
    if (made) it->second = Intern(s, old[n]);
    return it->second;
  };
  for (uint32_t& c : s->chars) c = keep(c);
  if (s->pending) s->pending = keep(*s->pending);
}

// Finds the window's state, or makes it from the text the window already has; null if there is no
// such window.
RichState* StateOf(WndHandle w) {
  auto& states = States();
  auto it = states.find(w);
  if (it != states.end()) return it->second.get();
  if (!WndExists(w)) return nullptr;
  auto s = std::make_unique<RichState>(w);
  // Becomes number 0, which the characters are given below.
  Intern(s.get(), Format{});
  s->buffer_.SetLimit(0x7FFFFFFE);
  s->buffer_.SetText(EditLowercased(w, WndText(w)));
  s->chars.assign(s->buffer_.size(), 0);
  return states.emplace(w, std::move(s)).first->second.get();
}

// The format text put at the place gets: the empty selection's, else the
// one of the character before it (the first one at the start).
uint32_t InsertionFormat(const RichState* s, size_t at) {
  if (s->pending) return *s->pending;
  if (s->chars.empty()) return 0;
  // At place 3 this is the format of character 2. The min keeps a place beyond the end on the last
  // character.
  return s->chars[at > 0 ? std::min(at, s->chars.size()) - 1 : 0];
}

// The formats follow a change of the bytes [from, from + removed) into
// inserted bytes of one format.
void Splice(RichState* s, size_t from, size_t removed, size_t inserted, uint32_t format) {
  // Runs after the buffer has changed, with places counted in the old text: 2 of 5 bytes turned
  // into 3 leave 6 numbers.
  s->chars.erase(s->chars.begin() + static_cast<ptrdiff_t>(from),
                 s->chars.begin() + static_cast<ptrdiff_t>(from + removed));
  s->chars.insert(s->chars.begin() + static_cast<ptrdiff_t>(from), inserted, format);
  // Inserted characters carry the pending format themselves by now. It is dropped before Compact,
  // which would otherwise keep its entry alive.
  s->pending.reset();
  Compact(s);
}

bool Replace(RichState* s, std::string_view text, bool honour_limit) {
  EditBuffer& b = s->buffer_;
  // Selection, size and insertion format are read first, because ReplaceSelection changes what
  // they are read from.
  size_t from = b.SelectionStart(), removed = b.SelectionEnd() - from, before = b.size();
  uint32_t format = InsertionFormat(s, from);
  if (!b.ReplaceSelection(text, honour_limit)) return false;
  // The inserted length is measured, not taken from text, so it holds whatever part of the text
  // the buffer accepted: 10 bytes, 3 removed and 12 afterwards make 5 inserted.
  Splice(s, from, removed, b.size() + removed - before, format);
  return true;
}

// A selection is deleted by replacing it with nothing; otherwise the buffer removes what lies
// beside the caret.
bool Delete(RichState* s, bool backward) {
  EditBuffer& b = s->buffer_;
  if (b.HasSelection()) return Replace(s, {}, false);
  size_t before = b.size();
  if (!(backward ? b.DeleteBackward() : b.DeleteForward())) return false;
  // In both directions the caret now stands where the bytes were, and the difference in size tells
  // how many went. The format 0 is not used, as nothing is inserted.
  Splice(s, b.caret(), before - b.size(), 0, 0);
  return true;
}

// Returns a changed copy of f in which only the fields named by the mask differ. With just the
// bold mask set, an italic bit in c.effects is ignored.
Format Applied(Format f, const RichCharFormat& c) {
  const std::pair<uint32_t, uint32_t> effects[] = {{kRichMaskBold, kRichBold},
                                                   {kRichMaskItalic, kRichItalic},
                                                   {kRichMaskUnderline, kRichUnderline},
                                                   {kRichMaskStrikeout, kRichStrikeout}};
  for (auto [mask, effect] : effects)
    if ((c.mask & mask) != 0) f.effects = (f.effects & ~effect) | (c.effects & effect);
  // The automatic bit and the colour change together, so setting a colour without that bit also
  // ends automatic colour.
  if ((c.mask & kRichMaskColour) != 0) {
    f.effects = (f.effects & ~kRichAutoColour) | (c.effects & kRichAutoColour);
    f.colour = c.colour & 0xFFFFFF;
  }
  if ((c.mask & kRichMaskSize) != 0) f.height = std::clamp(c.height, 0, kRichMaxTwips);
  if ((c.mask & kRichMaskOffset) != 0) f.offset = std::clamp(c.offset, -kRichMaxTwips, kRichMaxTwips);
  // strnlen bounds the read when the face has no terminator, and the length kept here always fits
  // back into a RichCharFormat.
  if ((c.mask & kRichMaskFace) != 0) f.face.assign(c.face, strnlen(c.face, kRichFaceSize - 1));
  return f;
}

void SetCharFormat(RichState* s, const RichCharFormat& c) {
  EditBuffer& b = s->buffer_;
  if (!b.HasSelection()) {
    // With nothing selected no character changes; the format waits for the next text inserted at
    // the caret.
    s->pending = Intern(s, Applied(s->table[InsertionFormat(s, b.caret())], c));
    return;
  }
  // Maps old numbers to new ones, so 1000 selected characters in two formats need only two calls
  // of Applied, and formats stay distinct where the mask leaves them alone.
  std::unordered_map<uint32_t, uint32_t> changed;
  for (size_t i = b.SelectionStart(); i < b.SelectionEnd(); i++) {
    auto [it, made] = changed.emplace(s->chars[i], 0);
    if (made) it->second = Intern(s, Applied(s->table[s->chars[i]], c));
    s->chars[i] = it->second;
  }
  // Must wait for the end of the loop: renumbering inside it would make the numbers held in
  // changed stale.
  Compact(s);
}

void GetCharFormat(const RichState* s, RichCharFormat* c) {
  const EditBuffer& b = s->buffer_;
  // A selection of mixed formats is answered with the format of its first character.
  const Format& f = s->table[b.HasSelection() ? s->chars[b.SelectionStart()] : InsertionFormat(s, b.caret())];
  *c = RichCharFormat{};
  c->mask = kRichMaskBold | kRichMaskItalic | kRichMaskUnderline | kRichMaskStrikeout | kRichMaskColour |
            kRichMaskSize | kRichMaskOffset | kRichMaskFace | kRichMaskCharset;
  c->effects = f.effects;
  c->height = f.height;
  c->offset = f.offset;
  c->colour = f.colour;
  c->charset = kRichDefaultCharset;
  // Copies at most one byte less than the array holds, leaving its last byte as the reset above
  // set it.
  std::memcpy(c->face, f.face.data(), std::min(f.face.size(), sizeof c->face - 1));
}

// --- fonts of formats ---------------------------------------------------------------
struct FontOfFormat {
  // Both pointers are borrowed, and null when no font was found; callers check before using them.
  const Font* font = nullptr;
  const EditAdvances* advances = nullptr;
  int offset = 0;  // pixels above the baseline
};

// Finds or makes the font of a format. The cache is shared by the windows and is never emptied;
// colour and offset are not in its key, since they don't change the font.
FontOfFormat FontFor(const Format& f) {
  using Key = std::tuple<std::string, int, uint32_t>;
  static std::map<Key, std::pair<uint32_t, std::unique_ptr<EditAdvances>>> fonts;
  // Rounds to the nearest pixel: 200 twips give 207 / 15 = 13. A height of 0 still gives a font of
  // 1 pixel.
  int pixels = std::max(1, (f.height + kTwipsPerPixel / 2) / kTwipsPerPixel);
  uint32_t styles = f.effects & (kRichBold | kRichItalic | kRichUnderline | kRichStrikeout);
  auto& entry = fonts[Key{f.face, pixels, styles}];
  // An entry just added by the lookup has the handle 0, which marks it as still to be made.
  if (entry.first == 0) {
    FontRequest r;
    r.height = -pixels;
    r.weight = (styles & kRichBold) != 0 ? 700 : 400;
    r.italic = (styles & kRichItalic) != 0;
    r.underline = (styles & kRichUnderline) != 0;
    r.strikeout = (styles & kRichStrikeout) != 0;
    r.face = f.face;
    entry.first = FontCreate(r);
    if (const Font* font = FontFromHandle(entry.first))
      entry.second = std::make_unique<EditAdvances>(EditAdvancesOf(*font));
  }
  FontOfFormat out;
  out.font = FontFromHandle(entry.first);
  out.advances = entry.second.get();
  // Division drops the fraction towards zero, so 100 twips raise by 6 pixels and -100 lower by 6.
  out.offset = f.offset / kTwipsPerPixel;
  return out;
}

// --- layout -------------------------------------------------------------------------------
struct LineBox {
  // ascent is the distance from the line's top to the baseline that its runs share.
  int height = 0, ascent = 0;
};

// Takes the largest reach above and below the baseline separately. Runs with ascent 12, descent 3
// and with ascent 10, descent 2, raised by 4, give an ascent of 14, a descent of 3 and a height of
// 17.
LineBox BoxOf(const RichState* s, int line) {
  const EditBuffer& b = s->buffer_;
  size_t start = static_cast<size_t>(b.LineStart(line)), end = start + b.Line(line).size();
  LineBox box;
  int descent = 0;
  auto take = [&](uint32_t format) {
    FontOfFormat f = FontFor(s->table[format]);
    if (f.font == nullptr) return;
    box.ascent = std::max(box.ascent, f.font->ascent() + f.offset);
    descent = std::max(descent, f.font->descent() - f.offset);
  };
  // No format has this number, so the first character is always measured; after it only a change
  // of format is.
  uint32_t last = static_cast<uint32_t>(-1);
  for (size_t i = start; i < end; i++)
    if (s->chars[i] != last) take(last = s->chars[i]);
  // An empty line is as high as its line break's format, or the caret's.
  if (start == end) take(end < s->chars.size() ? s->chars[end] : InsertionFormat(s, end));
  // At least 1, so the lines below still get different tops when no font was found.
  box.height = std::max(1, box.ascent + descent);
  return box;
}

// Left edges of the line's characters, and its end, aligned.
std::vector<int> PlacesOf(const RichState* s, int line) {
  const EditBuffer& b = s->buffer_;
  size_t start = static_cast<size_t>(b.LineStart(line));
  std::string_view text = b.Line(line);
  // Holds one entry more than the line has characters, so it is never empty: x[i] is the left edge
  // of character i and the last entry is the line's end.
  std::vector<int> x{0};
  const EditAdvances* advances = nullptr;
  for (size_t i = 0; i < text.size(); i++) {
    // The font is looked up once a run.
    if (i == 0 || s->chars[start + i] != s->chars[start + i - 1])
      advances = FontFor(s->table[s->chars[start + i]]).advances;
    x.push_back(x.back() + (advances != nullptr ? (*advances)[static_cast<unsigned char>(text[i])] : 0));
  }
  int room = WndClientRect(s->window).width() - 2 * kEditMargin;
  // Alignment needs the full width, so the places are summed from 0 and moved afterwards: advances
  // 5 and 7 give 0, 5, 12, and a shift of 3 makes them 3, 8, 15.
  int left = kEditMargin - s->x_offset + EditAlignShift(EditAlignOf(s->window), x.back(), room);
  for (int& at : x) at += left;
  return x;
}

// The top of each line from the first visible one while it shows, in
// client coordinates; lines past the client are left out.
std::vector<int> VisibleTops(const RichState* s, int client_height) {
  std::vector<int> tops;
  int y = kEditMargin;
  // tops[i] belongs to line first_line + i. The test for an empty list lets the first visible line
  // in even when the client is too low to show it.
  for (int line = s->first_line; line < s->buffer_.LineCount() && (tops.empty() || y < client_height); line++) {
    tops.push_back(y);
    y += BoxOf(s, line).height;
  }
  return tops;
}

// The place of the line nearest to x.
size_t NearestOnLine(const RichState* s, int line, int x) {
  std::vector<int> places = PlacesOf(s, line);
  // A tie keeps the left place: between edges 0 and 10, x = 5 gives the first and 6 the second. An
  // x past the text gives the line's end.
  size_t best = 0;
  for (size_t i = 1; i < places.size(); i++)
    if (std::abs(places[i] - x) < std::abs(places[best] - x)) best = i;
  return static_cast<size_t>(s->buffer_.LineStart(line)) + best;
}

size_t PlaceAt(WndHandle w, const RichState* s, int x, int y) {
  std::vector<int> tops = VisibleTops(s, WndClientRect(w).height());
  // A point above the first visible line counts as on it, and one below the last visible line as
  // on that one.
  int row = 0;
  while (row + 1 < static_cast<int>(tops.size()) && y >= tops[row + 1]) row++;
  return NearestOnLine(s, s->first_line + row, x);
}

// Going up, the caret's line becomes the first. Going down, lines are dropped from the top one at
// a time, since their heights differ: if 60 pixels are free and the lines to the caret take 20, 30
// and 20, dropping one leaves 50, which fits.
void ScrollToCaret(WndHandle w, RichState* s) {
  int line = s->buffer_.LineFromChar(s->buffer_.caret());
  if (line < s->first_line) s->first_line = line;
  int height = WndClientRect(w).height();
  // Stops at the caret's line at the latest, even if that line alone is higher than the client.
  while (s->first_line < line) {
    int y = kEditMargin;
    for (int l = s->first_line; l <= line; l++) y += BoxOf(s, l).height;
    if (y <= height) break;
    s->first_line++;
  }
  s->x_offset = EditScrollToX(s->x_offset, *s->PlaceX(s->buffer_.caret()), WndClientRect(w).width());
}

// --- picture --------------------------------------------------------------------------------
void PaintLine(Surface* pixels, const RichState* s, int line, int top, bool selection, bool caret) {
  const EditBuffer& b = s->buffer_;
  size_t start = static_cast<size_t>(b.LineStart(line));
  std::string_view text = b.Line(line);
  LineBox box = BoxOf(s, line);
  std::vector<int> places = PlacesOf(s, line);
  Rect clip{0, 0, pixels->width(), pixels->height()};
  size_t sel_from = b.SelectionStart(), sel_to = b.SelectionEnd();
  // Paints in runs [i, j) of one format that are wholly selected or wholly not: six characters of
  // one format with 2 to 4 selected become three runs.
  for (size_t i = 0; i < text.size();) {
    size_t j = i + 1;
    size_t at = start + i;
    bool selected = selection && at >= sel_from && at < sel_to;
    while (j < text.size() && s->chars[start + j] == s->chars[at] &&
           (selection && start + j >= sel_from && start + j < sel_to) == selected)
      j++;
    const Format& f = s->table[s->chars[at]];
    FontOfFormat font = FontFor(f);
    uint32_t ink = PixelOfColour((f.effects & kRichAutoColour) != 0 ? SysColor(kWindowText) : f.colour);
    if (selected) {
      // Filled before the text, which it would otherwise cover, and over the whole line height, so
      // runs of different sizes get an even highlight.
      pixels->Fill(places[i], top, places[j] - places[i], box.height, PixelOfColour(SysColor(kHighlight)));
      ink = PixelOfColour(SysColor(kHighlightText));
    }
    // Sets the run on the shared baseline: in a line of ascent 14, a font of ascent 12 starts 2
    // pixels below the top, and one of ascent 10 raised by 4 starts at the top.
    if (font.font != nullptr)
      PaintText(pixels, *font.font, text.substr(i, j - i), places[i],
                top + box.ascent - font.font->ascent() - font.offset, ink, clip);
    i = j;
  }
  if (caret && !b.HasSelection() && b.LineFromChar(b.caret()) == line)
    pixels->Fill(places[b.caret() - start], top, 1, box.height, PixelOfColour(SysColor(kWindowText)));
}

void Paint(WndHandle w, RichState* s) {
  WndBeginPaint(w);
  Surface* pixels = WndClientPixels(w);
  if (pixels == nullptr) return;
  // Covers the whole client, because the erase message is answered without drawing anything.
  pixels->Fill(0, 0, pixels->width(), pixels->height(), PixelOfColour(s->background.value_or(SysColor(kWindow))));
  std::vector<int> tops = VisibleTops(s, pixels->height());
  for (size_t row = 0; row < tops.size(); row++)
    PaintLine(pixels, s, s->first_line + static_cast<int>(row), tops[row], s->focused, s->focused && s->caret_on);
}

// The :: reaches the functions defined above, whose names the members hide inside the class.
bool RichState::Replace(std::string_view text, bool honour_limit) { return ::Replace(this, text, honour_limit); }
bool RichState::Delete(bool backward) { return ::Delete(this, backward); }
std::optional<size_t> RichState::PlaceAt(int x, int y) { return ::PlaceAt(window, this, x, y); }
void RichState::ScrollToCaret() { ::ScrollToCaret(window, this); }

std::optional<int> RichState::PlaceX(size_t at) {
  int line = buffer_.LineFromChar(at);
  std::vector<int> places = PlacesOf(this, line);
  // A place within the line break counts as the line's end: in a line of 3 characters starting at
  // 10, place 14 gives min(4, 3) = 3.
  size_t i = std::min(at - static_cast<size_t>(buffer_.LineStart(line)), places.size() - 1);
  return places[i];
}

size_t RichState::PlaceOnLine(int line, int x) { return NearestOnLine(this, line, x); }

// The lines that show whole from the first visible one.
int RichState::VisibleLines() {
  int height = WndClientRect(window).height(), y = kEditMargin, n = 0;
  for (int line = first_line; line < buffer_.LineCount(); line++) {
    y += BoxOf(this, line).height;
    if (y > height) break;
    n++;
  }
  // Answers 1 even when the first visible line does not fit whole.
  return std::max(1, n);
}

int RichState::WidestLine() {
  int widest = 0;
  for (int line = 0; line < buffer_.LineCount(); line++) {
    std::vector<int> places = PlacesOf(this, line);
    // Taking the difference cancels the scroll offset and the alignment, which move both ends
    // alike. The loop lays out the whole text, so it costs more as the text grows.
    widest = std::max(widest, places.back() - places.front());
  }
  return widest;
}

// An x of the caret's format.
int RichState::ColumnWidth() {
  const EditAdvances* advances = FontFor(table[InsertionFormat(this, buffer_.caret())]).advances;
  // Never below 1, whatever the font or if there is none.
  return advances != nullptr ? std::max(1, (*advances)['x']) : 1;
}

// A change of text or format can alter a line's height and move what lies below it, so more than
// the caret's line has to be painted again.
void RichState::Redraw() {
  EditUpdateScrollBars(window, this);
  WndInvalidate(window, nullptr, false);
}

// The caret's line alone.
void RichState::RedrawCaret() {
  Rect client = WndClientRect(window);
  std::vector<int> tops = VisibleTops(this, client.height());
  int row = buffer_.LineFromChar(buffer_.caret()) - first_line;
  // The caret's line is scrolled out above (negative row) or below the client, so there is nothing
  // to repaint.
  if (row < 0 || row >= static_cast<int>(tops.size())) return;
  Rect r{0, tops[row], client.width(), tops[row] + BoxOf(this, first_line + row).height};
  WndInvalidate(window, &r, false);
}

EditControl* ControlOf(WndHandle w) { return StateOf(w); }

// The messages of the text and its formats; *handled false for others.
intptr_t RichMessage(WndHandle w, RichState* s, uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled) {
  EditBuffer& b = s->buffer_;
  // Cut to 32 signed bits, so a wparam of 0xFFFFFFFF reads as -1.
  auto index = static_cast<int32_t>(wparam);
  *handled = true;
  switch (message) {
    case kMsgSetText: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // Read before the old text goes: the new text takes the pending format or that of the old
      // first character, throughout.
      uint32_t format = InsertionFormat(s, 0);
      b.SetText(EditLowercased(w, text != nullptr ? text : ""));
      s->chars.assign(b.size(), format);
      s->pending.reset();
      // The old scroll position may lie beyond the new text.
      s->first_line = s->x_offset = 0;
      s->Redraw();
      return 1;
    }
    case kMsgEditSetSelection:
    case kMsgRichSetSelection: {
      int32_t from = index, to = static_cast<int32_t>(lparam);
      if (message == kMsgRichSetSelection) {
        if (lparam == 0) return 0;
        const auto* r = reinterpret_cast<const RichRange*>(lparam);
        from = r->min;
        to = r->max;
      }
      // A negative start drops the selection at the caret, and a negative end stands for the end
      // of the text, so 0 and -1 select everything.
      if (from < 0) {
        EditSelect(s, b.caret(), b.caret());
      } else {
        EditSelect(s, static_cast<size_t>(from), to < 0 ? b.size() : static_cast<size_t>(to));
      }
      s->Redraw();
      return static_cast<intptr_t>(b.SelectionEnd());
    }
    case kMsgRichGetSelection:
      if (lparam != 0)
        *reinterpret_cast<RichRange*>(lparam) = {static_cast<int32_t>(b.SelectionStart()),
                                                 static_cast<int32_t>(b.SelectionEnd())};
      return 0;
    case kMsgRichSetCharFormat:
      if (wparam != kRichSelection || lparam == 0) return 0;
      SetCharFormat(s, *reinterpret_cast<const RichCharFormat*>(lparam));
      s->Redraw();
      return 1;
    case kMsgRichGetCharFormat:
      if (lparam != 0) GetCharFormat(s, reinterpret_cast<RichCharFormat*>(lparam));
      return 0;
    case kMsgRichSetBackground: {
      // The answer is the colour in force before, which is the system's window colour if none was
      // set.
      uint32_t before = s->background.value_or(SysColor(kWindow));
      if (wparam != 0)
        s->background.reset();
      else
        s->background = static_cast<uint32_t>(lparam) & 0xFFFFFF;
      s->Redraw();
      return before;
    }
    case kMsgEditReplaceSelection: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // The false lets this text in without regard to the limit.
      Replace(s, EditLowercased(w, text != nullptr ? text : ""), false);
      s->Redraw();
      return 0;
    }
    // 0 asks for the same largest limit that a new control starts with.
    case kMsgEditLimitText: b.SetLimit(wparam == 0 ? 0x7FFFFFFE : wparam); return 0;
    case kMsgEditScrollCaret:
      ScrollToCaret(w, s);
      s->Redraw();
      return 1;
    case kMsgEditLineScroll:
      EditLineScroll(s, index, static_cast<int32_t>(lparam));
      s->Redraw();
      return 1;
    case kMsgEditGetFirstVisibleLine: return s->first_line;
    case kMsgEditSetReadOnly:
      WndSetStyle(w, wparam != 0 ? WndStyle(w) | kEditReadOnly : WndStyle(w) & ~kEditReadOnly);
      return 1;
    case kMsgEditCharFromPos: {
      if (lparam == 0) return 0;
      const auto* p = reinterpret_cast<const RichPoint*>(lparam);
      return static_cast<intptr_t>(PlaceAt(w, s, p->x, p->y));
    }
    // handled goes along so that the buffer's code can turn it off for a message it doesn't know
    // either.
    default: return EditBufferMessage(b, message, wparam, lparam, handled);
  }
}

intptr_t RichEditProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Comes before StateOf, which would make a state for a window that has none yet, only to destroy
  // it.
  if (message == kMsgDestroy) return EditDestroy(States(), w, message, wparam, lparam);
  RichState* s = StateOf(w);
  if (s == nullptr) return WndDefaultProc(w, message, wparam, lparam);
  switch (message) {
    case kMsgPaint: Paint(w, s); return 0;
    case kMsgEraseBackground: return 1;  // the paint fills it
    default: {
      bool handled = false;
      intptr_t r = EditInputMessage(w, ControlOf, message, wparam, lparam, &handled);
      if (!handled) r = RichMessage(w, s, message, wparam, lparam, &handled);
      return handled ? r : WndDefaultProc(w, message, wparam, lparam);
    }
  }
}

}  // namespace

bool RichEditRegisterClass() {
  // The registration runs at the first call only; later calls get the same answer, a failure
  // included.
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kRichEditClass;
    info.procedure = RichEditProc;
    info.style = kClassVRedraw | kClassHRedraw | kClassDoubleClicks;
    info.background = kWindow;
    info.extra_bytes = 4;  // the control identifier
    return WndRegisterClassEx(info);
  }();
  return registered;
}
