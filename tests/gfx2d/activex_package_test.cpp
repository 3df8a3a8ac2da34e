// ACTIVEX.pkg outside an embedding program (the host's window is tested in
// tests/win/activex_test.cpp).
#include <gtest/gtest.h>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/log.h"
#include "support/log_capture.h"

namespace {

TEST(ActiveXPackage, OutsideAHostNilAndTheLine) {
  Gfx2DScript s(R"(
fun get()= _fooS if nil == _GETactiveXWindow _channel 0 "title" then "nil" else "made"; 0;;
)");
  LogCapture log;
  ASSERT_EQ(s.Run("get"), 0);
  EXPECT_EQ(s.Printed(), "nil\n");
  EXPECT_NE(log.at(LogDebug).find("no activeX window\n"), std::string::npos) << log.all();
}

}  // namespace
