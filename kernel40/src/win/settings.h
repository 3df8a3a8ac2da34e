// The host's settings record: what kry.ini and the command line decide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/core_settings.h"

struct PluginLine {
  std::string library;
  std::string load_function;  // empty when the line names none
  std::string free_function;
};

struct DiskLine {
  std::string directory;
  std::string quota;  // empty when the line gives none
};

struct FileTypeLine {
  std::string suffix;
  std::string type_name;
};

// The core's part (echo, heap limit, runtime checks, package key) comes
// first; Settings() is the record the core reads.
struct HostSettings : CoreSettings {
  // --- the command line ---
  // The script to run; empty for the supervisor, "browser" for an address.
  std::string script_path;
  // The text of a "$path$text" form or a vesk:// address; "$" otherwise.
  std::string script_argument = "$";
  // The memory size given as the third word (kept, not used).
  std::string memory_size;
  // The current directory without a trailing separator; the launcher's
  // directory (with one) and the launcher's path.
  std::string current_directory;
  std::string launcher_directory;
  std::string launcher_path;
  // 1 when this process is the first instance, 2 when started with
  // "/autostart", else 0.
  int32_t first_instance = 0;
  // What _starterScript gives the boot package: the script file's text, the
  // decoded script text or the address start; empty in the supervisor.
  std::string starter_script;

  // --- kry.ini ---
  // The supervisor's TCP port.
  int32_t port = 1200;
  // "queuemax": bytes a channel's output queue may hold; a channel whose
  // peer leaves more unread is closed.
  int32_t channel_queue_max = 1 << 20;
  // "frametimeout": seconds a frame may take to arrive whole before its
  // channel is closed.
  int32_t frame_time_limit = 30;
  // The text the service "3dhardware" answers.
  std::string hardware_3d;
  // The local address reported to scripts in place of the selected one.
  std::string forced_ip;
  // The HTTP proxy setting; "ie" selects the WinInet client.
  std::string http_proxy;
  // "log yes": a log file is open.
  bool log_file = false;
  // "refreshIP no" turns off the local-address refresh on the minute tick.
  bool refresh_ip = true;
  // "logwin no": no console and no message box when the machine fails.
  bool logwin = true;
  // "supervisor debug": a supervisor shows its console.
  bool supervisor_debug = false;
  std::vector<PluginLine> plugins;
  std::vector<DiskLine> disks;
  // Registrations, kept only for an empty command line or "/INSTALL".
  std::vector<FileTypeLine> file_types;
  std::vector<std::string> url_protocols;
  std::vector<std::string> codec_libraries;
};

HostSettings& Settings();
