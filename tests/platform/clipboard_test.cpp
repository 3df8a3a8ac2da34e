// The clipboard headless: one text for the process, text only.
#include "platform/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Clipboard, HoldsOneTextEndingAtItsFirstNul) {
  std::string text = "left";
  EXPECT_FALSE(ClipboardGetText(&text));  // nothing was put there yet
  ASSERT_TRUE(ClipboardSetText(std::string("one\r\ntwo\0three", 13)));
  ASSERT_TRUE(ClipboardGetText(&text));
  EXPECT_EQ(text, "one\r\ntwo");
  ASSERT_TRUE(ClipboardSetText(""));
  ASSERT_TRUE(ClipboardGetText(&text));
  EXPECT_EQ(text, "");
}

}  // namespace
