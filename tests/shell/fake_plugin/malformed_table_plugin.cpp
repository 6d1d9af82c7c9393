// A stand-in for Shell.dylib, built for the loader's tests only: a plug-in
// whose PluginMain hands back an entry table that counts three entries but
// has them at a nil address.
#include "framework/plugin.h"

static const PluginEntryTable malformed_table = {PLUGIN_INTERFACE_VERSION, 3, nullptr};

extern "C" __attribute__((visibility("default"))) const PluginEntryTable *
PluginMain(const PluginHostServices *)
{
    return &malformed_table;
}
