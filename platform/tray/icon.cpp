#include "platform/tray/icon.h"

#include <set>

#include "platform/handles/address_table.h"

namespace {

// The handles that are icons, so that another table entry is never taken
// for one.
std::set<uint32_t>& Icons() {
  static std::set<uint32_t> icons;
  return icons;
}

}  // namespace

uint32_t IconCreate(const Icon& icon) {
  Icon* copy = new Icon(icon);
  uint32_t h = AddressTableAdd(copy);
  if (h == 0) {
    delete copy;
    return 0;
  }
  Icons().insert(h);
  return h;
}

const Icon* IconFromHandle(uint32_t h) {
  if (Icons().count(h) == 0) return nullptr;
  return AddressTableGetAs<Icon>(h);
}

bool IconDestroy(uint32_t h) {
  if (Icons().erase(h) == 0) return false;
  delete AddressTableGetAs<Icon>(h);
  AddressTableRemove(h);
  return true;
}
