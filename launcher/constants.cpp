/*
 * Defines the launcher's text constants as runtime strings, with the command's length checked at
 * compile time against the value that the header declares.
 */
#include "launcher/constants.h"

namespace launcher {

#define LAUNCH_COMMAND                                                                      \
    "cd /applications/tarnwick/; java --add-opens=java.desktop/sun.swing=ALL-UNNAMED "      \
    "--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED -jar ./tarnwick-bpmn-editor.jar ; " \
    "exit;"
// sizeof counts the literal's closing zero byte, so one is taken off to match the text's length.
static_assert(sizeof(LAUNCH_COMMAND) - 1 == kLaunchCommandLength);

RUNTIME_CONSTANT_STRING(kLaunchCommand, LAUNCH_COMMAND);
RUNTIME_CONSTANT_STRING(kAppClassName, "App");
RUNTIME_CONSTANT_STRING(kShortVersion, "2.0.0");
RUNTIME_CONSTANT_STRING(kLongVersion, "2.0.0 Copyright (c) 2026 The Tarnwick launcher authors");

} // namespace launcher
