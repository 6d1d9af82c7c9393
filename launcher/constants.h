// The launcher's constants: the command that starts the editor, and the
// version data that the application object carries.
#ifndef LAUNCHER_CONSTANTS_H
#define LAUNCHER_CONSTANTS_H

#include <cstdint>

#include "framework/runtime.h"

namespace launcher {

// Handed to /bin/sh once each time the application becomes active: cd into
// the editor's folder, start java with the two packages of java.desktop that
// the editor needs opened to it, then leave the shell with java's status.
// The three commands are joined by ";" alone on purpose: each runs however
// the previous one ended.
extern RuntimeString kLaunchCommand;
constexpr uint32_t kLaunchCommandLength = 170;

// The application class's name, as the event query passes it.
extern RuntimeString kAppClassName;

constexpr int64_t kMajorVersion = 2;
constexpr int64_t kMinorVersion = 0;
constexpr int64_t kBugVersion = 0;
constexpr int64_t kNonReleaseVersion = 0;
constexpr int64_t kStageCode = 3; // a final release
extern RuntimeString kShortVersion;
// The version, then the copyright line; the package information is this text too.
extern RuntimeString kLongVersion;

// The framework version that this program is built against.
constexpr double kFrameworkBuildVersion = 2025.011;

} // namespace launcher

#endif
