/*
 * Keeps a pointer to the settings record in use; installing null restores the defaults.
 */
#include "kernel/core_settings.h"

namespace {

CoreSettings g_defaults;
CoreSettings* g_current = &g_defaults;

}  // namespace

CoreSettings& CoreConfig() { return *g_current; }
void CoreConfigInstall(CoreSettings* settings) { g_current = settings != nullptr ? settings : &g_defaults; }
