// Script packages on a machine with the 2D plug-in loaded and the kernel's
// main window, whose loop delivers the platform's posted messages to the
// hooks: each runs its main, then the loop until its last "// expect: "
// line is printed, and must have printed exactly those lines. Beside the
// system's packages they have _channel (the boot channel) and _keepS.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/messages.h"
#include "support/log_capture.h"
#include "support/script_machine.h"

class LoopScripts : public ::testing::Test {
 protected:
  // The packages are in tests/gfx2d/FOLDER; `dir_` is a fresh temporary
  // directory of the test. The scripts run without a display (DISPLAY and
  // WAYLAND_DISPLAY are put back at the end, and PATH).
  explicit LoopScripts(const std::string& folder) : folder_(folder) {}
  void SetUp() override;
  void TearDown() override;

  // Loads the package into the boot channel; runs its main, then the loop
  // until its last expected line is printed (bounded), and compares what it
  // printed.
  void Run(const char* name);
  // The package of the folder loaded; its path.
  std::string LoadPackage(const char* name);
  // What the package expects, against the lines printed into the log.
  void ExpectPrinted(const std::string& path, const LogCapture& log);
  // Loads the package at the path into the boot channel's environment.
  void Load(const std::string& path, const char* name);
  // Writes the source as dir_/NAME and loads it.
  void LoadSource(const char* name, const std::string& source);
  // Dispatches until the line is printed (bounded).
  void PumpUntil(const LogCapture& log, const std::string& line);
  // Dispatches until the text is logged at the level (bounded).
  void PumpUntilLogged(const LogCapture& log, int level, const std::string& text);
  // Dispatches until the devices have nothing more to post for now.
  void PumpUntilQuiet();

  // A zenity on PATH that writes its arguments, one a line, to
  // dir_/args.txt and runs the body, on a display that only has to be named.
  void FakeZenity(const std::string& body);
  // What the scripts gave the native _keepS (fun [S] S) since SetUp.
  static std::vector<std::string>& Kept();

  ScriptMachine machine_;
  Machine* m = machine_.get();
  WndHandle window_ = 0;
  std::filesystem::path dir_;

 private:
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> saved_environment_;
};
