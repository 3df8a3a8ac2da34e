// Natives on one software session that the test keeps on the stack, with
// scene texts loaded into it and results kept beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"

class KivGlSessionTest : public KivGlTest {
 protected:
  static constexpr int32_t kChannel = 7;
  void SetUp() override {
    KivGlTest::SetUp();
    s3d_ = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
    ASSERT_TRUE(ValueIsRef(StackGetAt(m, s3d_, 0)));
  }
  void TearDown() override {
    ObjectDestroyChannelObjects(m, IntValue(kChannel));
    KivGlTest::TearDown();
  }
  // A result kept on the stack; its slot.
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  Arg S3d() const { return Arg::Held(s3d_); }
  Session3d* Session() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }
  std::string Call(const char* name, const std::vector<Arg>& args, int lists = 0) {
    return ShowCall(m, N(name), args, lists);
  }
  void Load(const std::string& text) { ASSERT_EQ(Call("M3loadString", {S3d(), text, kNilArg}), "0"); }
  // The kept handle of the object in one of the session's tables.
  int32_t HandleOf(const EngineObject* o, S3dField table) {
    return Keep(HandleOfObject(m, StackGetAt(m, s3d_, 0), table, o));
  }
  // Like Show, with the words that are no references printed as floats.
  std::string ShowF(Value v, int lists = 0) {
    if (v == kNil) return "nil";
    if (!ValueIsRef(v)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", ValueFloat(v));
      return text;
    }
    std::string out = lists > 0 ? "[" : "(";
    if (lists > 0) {
      for (Value cell = v; cell != kNil; cell = TupleField(m, cell, 1))
        out += (cell != v ? " " : "") + ShowF(TupleField(m, cell, 0), lists - 1);
      return out + "]";
    }
    for (int32_t i = 0; i < BlockSize(m, RefBlock(v)); i++) out += (i ? " " : "") + ShowF(TupleField(m, v, i));
    return out + ")";
  }
  std::string CallF(const char* native, const std::vector<Arg>& args, int lists = 0) {
    return ShowF(CallNative(m, N(native), args), lists);
  }
  int32_t s3d_ = 0;
};
