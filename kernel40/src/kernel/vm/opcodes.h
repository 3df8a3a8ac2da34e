// Opcode numbers of compiled code, shared by the code generator and the
// interpreter. Operands follow their opcode unaligned and little-endian.
#pragma once

#include <cstdint>

enum Opcode : uint8_t {
  OpNop = 0,
  OpDrop = 1,
  OpDup = 2,
  OpPushNil = 3,
  OpJump = 4,         // 4-byte absolute target
  OpJumpIfTrue = 5,   // 4-byte absolute target
  OpJumpIfFalse = 6,  // 4-byte absolute target
  OpCallTuple = 7,
  OpCall = 8,
  OpTailCall = 9,
  OpNop10 = 10,
  OpReturn = 11,
  OpBind = 12,
  OpPushString = 13,    // 4-byte length, then the bytes
  OpPushLocal = 14,     // 1 byte
  OpPushLocal0 = 15,    // .. OpPushLocal0 + 7
  OpStoreLocal = 23,    // 1 byte
  OpStoreLocal0 = 24,   // .. + 7
  OpPushGlobal = 32,    // 2 bytes
  OpPushGlobal0 = 33,   // .. + 7
  OpStoreGlobal = 41,   // 2 bytes
  OpStoreGlobal0 = 42,  // .. + 7
  OpMakeArray = 50,
  OpArraySize = 51,
  OpArrayGet = 52,
  OpArraySet = 53,
  OpArrayCheck = 54,
  OpMakeTuple = 55,  // 1 byte
  OpMakeTuple1 = 56,
  OpCons = 57,
  OpGetField = 58,   // 1 byte
  OpGetField0 = 59,  // .. + 7
  OpSetField = 67,   // 1 byte
  OpSetField0 = 68,  // .. + 7
  OpPushInt = 76,    // 4-byte integer
  OpPushInt0 = 77,
  OpPushInt1 = 78,
  OpPushInt2 = 79,
  OpPushByte = 80,  // 1 byte
  OpAdd = 81,
  OpIncrement = 82,
  OpSub = 83,
  OpDecrement = 84,
  OpMul = 85,
  OpDiv = 86,
  OpMod = 87,
  OpNeg = 88,
  OpAnd = 89,
  OpOr = 90,
  OpXor = 91,
  OpNot = 92,
  OpShl = 93,
  OpShr = 94,
  OpEq = 95,
  OpNe = 96,
  OpLt = 97,
  OpGt = 98,
  OpLe = 99,
  OpGe = 100,
  OpLogicalAnd = 101,
  OpLogicalOr = 102,
  OpLogicalNot = 103,
  OpPushFloat = 104,  // 4-byte float bits
  OpPushFloat0 = 105,
  OpPushFloat1 = 106,
  OpIntToFloat = 107,
  OpFloatToInt = 108,
  OpAddF = 109,
  OpSubF = 110,
  OpMulF = 111,
  OpDivF = 112,
  OpNegF = 113,
  OpEqF = 114,
  OpNeF = 115,
  OpLtF = 116,
  OpGtF = 117,
  OpLeF = 118,
  OpGeF = 119,
  OpMakeComm = 120,
  OpMakeCommVar = 121,
  OpBreak = 122,
  OpAssert = 123,  // 4-byte source line
  OpAddLocFail = 124,
  OpRemLocFail = 125,
};

enum OperandKind : uint8_t {
  OperandNone,
  OperandByte,
  OperandShort,
  OperandInt,
  OperandFloat,
  OperandTarget,
  OperandBytes,  // 4-byte length, then that many bytes
};

// The operand that follows an opcode; the code generator's tail-call pass
// walks code with it.
constexpr OperandKind OpcodeOperand(uint8_t op) {
  switch (op) {
    case OpPushLocal:
    case OpStoreLocal:
    case OpMakeTuple:
    case OpGetField:
    case OpSetField:
    case OpPushByte: return OperandByte;
    case OpPushGlobal:
    case OpStoreGlobal: return OperandShort;
    case OpPushInt:
    case OpAssert: return OperandInt;
    case OpPushFloat: return OperandFloat;
    case OpJump:
    case OpJumpIfTrue:
    case OpJumpIfFalse: return OperandTarget;
    case OpPushString: return OperandBytes;
    default: return OperandNone;
  }
}
