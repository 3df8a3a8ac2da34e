// Running a reflex of one of the plug-in's objects from a message.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "object_types.h"
#include "platform/messages/messages.h"

// Starts reflex n of the object (type, handle): 1 when there is no object,
// -1 when the reflex has no function, 0 when its call is prepared.
int ReflexStart(Machine* m, ObjectType2D type, uint32_t handle, int32_t reflex);
// After a start: pushes the integers and runs the reflex; the call's result,
// -1 when a push fails.
int ReflexFinish(Machine* m, std::initializer_list<int32_t> arguments);
// Both, by the common rule: no object 1, no reflex 0, else the call's result.
int RunReflex(Machine* m, ObjectType2D type, uint32_t handle, int32_t reflex,
              std::initializer_list<int32_t> arguments = {});
// The object's script value, nil when there is none.
Value ObjectValueOf(Machine* m, ObjectType2D type, uint32_t handle);
