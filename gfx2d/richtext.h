// Positions of rich texts: scripts count each line break as one LF, the
// control as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The control position of script position p: the smallest c >= p with
// c = p + the LF among the first c characters of the script text (none
// read past its end).
int32_t RichControlPosition(std::string_view script, size_t p);
// The script position of control position c: c less the LF among the
// first c characters of the script text.
int32_t RichScriptPosition(std::string_view script, size_t c);
