/*
 * Keeps the list of tray icons and passes each change on to the X side. An icon is found by its
 * owner and id together, and its picture and tip are copied into the entry, so the icon handle is
 * not needed afterwards. Real and test mouse events leave through the same TrayPostMouse.
 */
#include "platform/tray/tray.h"

#include "platform/tray/tray_internal.h"

namespace {

std::list<TrayEntry>& Entries() { return TrayEntries(); }

TrayEntry* Find(WndHandle owner, uint32_t id) {
  for (TrayEntry& e : Entries())
    if (e.owner == owner && e.id == id) return &e;
  return nullptr;
}

// The fields of a change on the entry; false when its icon is unknown.
bool Apply(TrayEntry* e, const TrayIconData& data) {
  // The one step that can fail comes first, so an unknown icon leaves the entry's message and tip
  // as they were.
  if ((data.fields & kTrayFieldIcon) != 0) {
    const Icon* icon = IconFromHandle(data.icon);
    if (icon == nullptr) return false;
    e->picture = *icon;
  }
  if ((data.fields & kTrayFieldMessage) != 0) e->callback_message = data.callback_message;
  if ((data.fields & kTrayFieldTip) != 0) e->tip = data.tip.substr(0, kTrayTipMax);
  return true;
}

}  // namespace

bool TrayAdd(const TrayIconData& data) {
  if (!WndExists(data.owner) || Find(data.owner, data.id) != nullptr) return false;
  TrayEntry e;
  e.owner = data.owner;
  e.id = data.id;
  if (!Apply(&e, data)) return false;
  Entries().push_back(e);
  // Shown from the list's own element, as the X side writes the window into it. The result is
  // ignored: an icon that cannot be shown stays recorded and can be docked when a tray comes.
  XTrayShow(&Entries().back());
  return true;
}

bool TrayModify(const TrayIconData& data) {
  TrayEntry* e = Find(data.owner, data.id);
  if (e == nullptr || !Apply(e, data)) return false;
  XTrayShow(e);
  return true;
}

bool TrayDelete(WndHandle owner, uint32_t id) {
  for (auto it = Entries().begin(); it != Entries().end(); ++it) {
    if (it->owner != owner || it->id != id) continue;
    // Before the erase, while the entry still holds the window to destroy.
    XTrayRemove(&*it);
    Entries().erase(it);
    return true;
  }
  return false;
}

std::list<TrayEntry>& TrayEntries() {
  static std::list<TrayEntry> entries;
  return entries;
}

bool TrayShown() { return XTrayAvailable(); }

bool TrayIconOf(WndHandle owner, uint32_t id, TrayIconState* state) {
  const TrayEntry* e = Find(owner, id);
  if (e == nullptr) return false;
  state->picture = e->picture;
  state->tip = e->tip;
  state->callback_message = e->callback_message;
  state->docked = e->window != 0;
  return true;
}

bool TrayTestMouse(WndHandle owner, uint32_t id, uint32_t mouse_message) {
  const TrayEntry* e = Find(owner, id);
  if (e == nullptr) return false;
  TrayPostMouse(*e, mouse_message);
  return true;
}

void TrayPostMouse(const TrayEntry& entry, uint32_t mouse_message) {
  // An icon without a callback message gets no posts, though TrayTestMouse still answers true for
  // it.
  if (entry.callback_message != 0)
    WndPost(entry.owner, entry.callback_message, entry.id, static_cast<intptr_t>(mouse_message));
}
