/*
 * Turns logind's sleep signal into InputPower calls by way of a private system bus connection that
 * the message loop watches. PowerWatchStart connects, adds the match and registers the descriptor;
 * the loop then calls Ready, which reads what has come and passes each message to Handle. The
 * connection pointer is the shared state: null means stopped, and it can become null inside Ready,
 * so callers look at it again afterwards.
 */
#include "platform/power/power.h"

#include <dbus/dbus.h>
#include <sys/epoll.h>

#include <cstring>

#include "platform/messages/input.h"
#include "platform/messages/messages.h"

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kMatch[] =
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
    "member='PrepareForSleep',path='/org/freedesktop/login1'";

DBusConnection* connection = nullptr;
int watched_fd = -1;

// The unique name that owns logind's name now, empty when none does.
bool OwnerIs(const char* sender) {
  // A signal carries its sender's unique name, such as ":1.5", while kLogind is a well-known name,
  // so the bus has to be asked who owns it before the two can be compared.
  DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetNameOwner");
  if (call == nullptr) return false;
  const char* name = kLogind;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  // Blocks the loop's thread for up to 1000 ms; with no answer the sender counts as a stranger.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 1000, &error);
  dbus_message_unref(call);
  bool same = false;
  const char* owner = nullptr;
  // The owner string lives inside the reply, so it is compared before the reply is released.
  if (reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID))
    same = sender != nullptr && owner != nullptr && std::strcmp(sender, owner) == 0;
  if (reply != nullptr) dbus_message_unref(reply);
  dbus_error_free(&error);
  return same;
}

void Handle(DBusMessage* message) {
  if (!dbus_message_is_signal(message, kManager, "PrepareForSleep")) return;
  // The bus routes by the match, but only logind's owner may speak for it.
  if (!OwnerIs(dbus_message_get_sender(message))) return;
  dbus_bool_t sleeping = FALSE;
  DBusError error;
  dbus_error_init(&error);
  if (dbus_message_get_args(message, &error, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID))
    InputPower(sleeping ? kPowerSuspend : kPowerResume);
  dbus_error_free(&error);
}

void Ready(int, uint32_t, uintptr_t) {
  if (connection == nullptr) return;
  // A timeout of 0 takes what is there without waiting.
  if (!dbus_connection_read_write(connection, 0)) {
    PowerWatchStop();  // the bus went away
    return;
  }
  while (DBusMessage* message = dbus_connection_pop_message(connection)) {
    Handle(message);
    dbus_message_unref(message);
    if (connection == nullptr) return;
  }
}

}  // namespace

bool PowerWatchStart() {
  if (connection != nullptr) return true;
  DBusError error;
  dbus_error_init(&error);
  connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (connection == nullptr) {
    dbus_error_free(&error);
    return false;
  }
  // libdbus otherwise ends the process when a bus connection drops; here Ready must see the loss
  // and stop the watch.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  dbus_bus_add_match(connection, kMatch, &error);
  int fd = -1;
  if (dbus_error_is_set(&error) || !dbus_connection_get_unix_fd(connection, &fd) ||
      !MsgWatchDescriptor(fd, EPOLLIN, Ready, 0)) {
    dbus_error_free(&error);
    PowerWatchStop();
    return false;
  }
  watched_fd = fd;
  // Messages that came with the match's reply wait in the queue already.
  Ready(fd, EPOLLIN, 0);
  return connection != nullptr;
}

void PowerWatchStop() {
  if (connection == nullptr) return;
  // Forgotten before the close, while the number still belongs to this connection and cannot have
  // been reused.
  if (watched_fd >= 0) MsgForgetDescriptor(watched_fd);
  watched_fd = -1;
  // A private connection has to be closed explicitly before its last reference goes.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  connection = nullptr;
}
