// Named resources that every script of the machine shares (_getress,
// _setress): a list in machine root 2 of [name value] pairs, newest first,
// names compared bytewise.
#pragma once

#include <span>

#include "kernel/env.h"

std::span<const NativeRecord> ResourceNatives();
