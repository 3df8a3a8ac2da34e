// A native's arguments as the interpreter leaves them (the first deepest)
// and its one result in the first argument's place.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "plugin.h"

class NativeArgs {
 public:
  NativeArgs(Machine* m, int32_t count) : m_(m), count_(count) {}
  Value operator[](int32_t i) const { return Kernel()->StackPeek(m_, count_ - 1 - i); }
  int32_t Int(int32_t i) const { return ValueInt((*this)[i]); }
  bool Nil(int32_t i) const { return (*this)[i] == kNil; }
  // Pops all arguments but the first and puts the result in its place; 0.
  int Answer(Value result) const {
    if (count_ == 0) return Kernel()->StackPush(m_, result);
    Kernel()->StackSetTop(m_, Kernel()->StackGetTop(m_) + count_ - 1);
    Kernel()->StackPoke(m_, 0, result);
    return 0;
  }
  // Builds the tuple of the integers and answers it; -1 when the heap is full.
  int AnswerTuple(std::initializer_list<int32_t> fields) const;

 private:
  Machine* m_;
  int32_t count_;
};
