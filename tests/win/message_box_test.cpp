#include "win/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"
#include "win/log.h"

namespace {

// A box goes to the log while logging is on and to standard error while it
// is off (after the teardown, before a start), answered at once either way.
TEST(MessageBox, IsLoggedOrWrittenToStandardErrorAndNeverBlocks) {
  const struct {
    bool logging;
    bool ask;
    const char* expected;
  } cases[] = {
      {true, false, "[Error] Tcp-Ip protocol is not installed\n"},
      {true, true, "[Warning] Run it? (answered No: no display)\n"},
      {false, false, "[Error] Tcp-Ip protocol is not installed\n"},
      {false, true, "[Warning] Run it? (answered No: no display)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    LogCapture log;
    LogSetEnabled(c.logging);
    testing::internal::CaptureStderr();
    if (c.ask)
      EXPECT_FALSE(MessageBoxAsk("Run it?", "Warning"));
    else
      MessageBoxShow("Tcp-Ip protocol is not installed", "Error");
    std::string err = testing::internal::GetCapturedStderr();
    LogSetEnabled(true);
    EXPECT_EQ(log.all(), c.logging ? c.expected : "");
    EXPECT_EQ(err, c.logging ? "" : c.expected);
  }
}

}  // namespace
