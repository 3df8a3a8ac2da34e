/*
 * Turns a player core result code into its symbolic name by a linear search of a fixed table.
 */
#include "real/result_names.h"

#include "real/real_object.h"

const char* RealResultName(int32_t code) {
  struct Row {
    uint32_t code;
    const char* name;
  };
  // The codes whose values this plug-in knows; the rest read "Unknown".
  static constexpr Row kNames[] = {
      {0x00000000, "PNR_OK"},
      {0x8007000E, "PNR_OUTOFMEMORY"},
      {0x80070057, "PNR_INVALID_PARAMETER"},
      {0x80070006, "PNR_HANDLE"},
      {0x80070005, "PNR_ACCESSDENIED"},
      {0x800400CE, "PNR_NOT_AUTHORIZED"},
      {0x80040201, "PNR_DEC_NOT_FOUND"},
      {0x80040009, "PNR_UNEXPECTED"},
      {0x80004005, "PNR_FAIL"},
      {0x80004003, "PNR_POINTER"},
      {0x80004002, "PNR_NOINTERFACE"},
      {0x80004001, "PNR_NOTIMPL"},
  };
  // The table is unsigned while codes arrive signed, so the cast makes -2147467259 match
  // 0x80004005 and give "PNR_FAIL".
  for (const Row& row : kNames)
    if (row.code == static_cast<uint32_t>(code)) return row.name;
  return "Unknown";
}
