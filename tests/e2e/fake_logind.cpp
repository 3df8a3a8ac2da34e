// vesk-fake-logind: owns org.freedesktop.login1 on the bus of
// DBUS_SYSTEM_BUS_ADDRESS and sends PrepareForSleep true, then false, as
// logind does around a suspend. Exit status 1 when the bus refuses.
#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

bool Send(DBusConnection* c, dbus_bool_t sleeping) {
  DBusMessage* m =
      dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
  if (m == nullptr) return false;
  dbus_message_append_args(m, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID);
  bool ok = dbus_connection_send(c, m, nullptr);
  dbus_message_unref(m);
  dbus_connection_flush(c);
  return ok;
}

}  // namespace

int main() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (c == nullptr) {
    std::fprintf(stderr, "vesk-fake-logind: %s\n", error.message);
    return 1;
  }
  if (dbus_bus_request_name(c, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "vesk-fake-logind: the name is taken\n");
    return 1;
  }
  bool ok = Send(c, TRUE);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ok = Send(c, FALSE) && ok;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  dbus_connection_close(c);
  dbus_connection_unref(c);
  return ok ? 0 : 1;
}
