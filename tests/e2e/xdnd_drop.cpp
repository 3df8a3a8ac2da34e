// vesk-xdnd-drop TITLE PATH...: drops the files on the top-level window of
// that title as a file manager does over XDND (text/uri-list), the pointer
// where it already is. Exit status 1 when the window does not take them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "x_find.h"

namespace {

void Send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  // Format 32 data is passed to Xlib as longs, whatever their width. With NoEventMask the event
  // goes to the client that created the window, whatever events it selected.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// The next event within the time, false when none comes.
bool Next(Display* d, XEvent* e, int ms) {
  // XPending comes first because Xlib may already hold events that poll cannot see on the socket.
  // The time starts anew with each poll, so it limits a silence, not the whole wait.
  while (XPending(d) == 0) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
  }
  XNextEvent(d, e);
  return true;
}

// A path as a file URI: every byte outside the unreserved set escaped.
std::string Uri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vesk-xdnd-drop TITLE PATH...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  Window target = FindByTitle(d, DefaultRootWindow(d), argv[1]);
  if (target == 0) return 1;
  std::string list;
  // Each URI ends with CRLF, as text/uri-list requires, the last one too.
  for (int i = 2; i < argc; i++) list += Uri(argv[i]) + "\r\n";
  Atom selection = XInternAtom(d, "XdndSelection", False);
  Atom uri_list = XInternAtom(d, "text/uri-list", False);
  // Not mapped: it exists to own the selection and to be the address for the target's answers.
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Ownership comes before the messages, since the target fetches the list through this selection.
  XSetSelectionOwner(d, selection, source, CurrentTime);
  Window root, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
  // The high byte carries protocol version 5. The low bit stays 0, so the types are those listed
  // in the message itself.
  Send(d, target, XInternAtom(d, "XdndEnter", False), static_cast<long>(source), 5L << 24, static_cast<long>(uri_list),
       0, 0);
  // Root coordinates packed into one value: x 100 and y 50 give 100 * 65536 + 50 = 6553650.
  Send(d, target, XInternAtom(d, "XdndPosition", False), static_cast<long>(source), 0, (x << 16) | y, CurrentTime,
       static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
  bool dropped = false, finished = false;
  XEvent e;
  while (!finished && Next(d, &e, 5000)) {
    // A target may send several statuses, but the drop must go out once.
    if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndStatus", False) && !dropped) {
      if ((e.xclient.data.l[1] & 1) == 0) break;  // refused
      Send(d, target, XInternAtom(d, "XdndDrop", False), static_cast<long>(source), 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent& r = e.xselectionrequest;
      // The property has to be written before the notice below, because the requestor reads it on
      // that notice.
      XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.property = r.property;
      reply.xselection.time = r.time;
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndFinished", False)) {
      finished = true;
    }
  }
  XCloseDisplay(d);
  // A refusal and five seconds without an event both end here with status 1.
  return finished ? 0 : 1;
}
