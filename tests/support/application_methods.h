// Application's method records as the tests expect them, in table order: the
// class's own list, and the first part of every subclass's list, which
// repeats them.
#ifndef TESTS_SUPPORT_APPLICATION_METHODS_H
#define TESTS_SUPPORT_APPLICATION_METHODS_H

#include <cstdint>

#include "framework/application.h"

namespace testing_support {

struct ExpectedMethod {
    const char *name;
    const char *signature;
    uint32_t flags;
    int32_t slot; // -1: not virtual
};

inline constexpr ExpectedMethod kApplicationMethods[APPLICATION_METHOD_COUNT] = {
    {"AddTrayItem", "%b%o<TrayItem>", 257, 0},
    {"DoEvents", "%%i8", 257, 1},
    {"HideTooltip", "%%", 257, 2},
    {"NewDocument", "%%", 257, 3},
    {"OpenDocument", "%%o<FolderItem>", 257, 4},
    {"RefreshMenuBar", "%%", 257, 5},
    {"RemoveTrayItem", "%%o<TrayItem>", 257, 6},
    {"ShowTooltip", "%%si8i8b", 257, 7},
    {"SleepCurrentThread", "%%i8", 257, 8},
    {"Window", "%o<Window>%i8", 257, 9},
    {"WindowCount", "%i8%", 257, 10},
    {"YieldToNextThread", "%%", 257, 11},
    {"_AddMenuHandler", "%%sp", 257, 12},
    {"_AddPollableObject", "%%o<_Pollable>", 257, 13},
    {"_CallFunctionWithExceptionHandling", "%%p", 64, -1},
    {"_DependencyList", "%%", 257, 14},
    {"_DoSingleEvent", "%%b", 257, 15},
    {"_MacOSNotificationReceived", "%%spp", 64, -1},
    {"_RemovePollableObject", "%%o<_Pollable>", 257, 16},
    {"_SanityCheckWDDM", "%%", 257, 17},
    {"_SetSupportsHiDPI", "%%b", 3, -1},
    {"_x_SetVersionData", "%%i8i8i8i8i8sss", 257, 18},
    {"__Exit", "%%", 64, -1},
    {"__Init", "%%", 64, -1},
};

} // namespace testing_support

#endif
