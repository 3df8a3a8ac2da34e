// The helper programs of the display case find their window by its title.
#pragma once

#include <X11/Xlib.h>

#include <cstring>

// The first window at or below w whose name is the title, 0 for none.
inline Window FindByTitle(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; i++) found = FindByTitle(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}
