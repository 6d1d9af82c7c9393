// What the end-to-end tests need to run the built launcher as a process:
// a temporary folder, files, and a child process with its own working folder,
// environment and standard error.
#ifndef TESTS_E2E_PROCESS_H
#define TESTS_E2E_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace e2e {

// The shared folder and file helpers, under this namespace too.
using testing_support::CopyFile;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::RemoveFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct ProcessOptions {
    std::vector<std::string> argv;     // argv[0] is the program: a path, or a name found on PATH
    std::vector<std::string> setEnv;   // "NAME=value": replaces NAME in this process's environment
    std::string workingDir;            // "" keeps this process's
    std::string stderrPath;            // "" keeps this process's standard error
};

// Starts the process; fails the test (and returns -1) when it cannot.
pid_t Start(const ProcessOptions &options);
// Waits for it (retrying on EINTR) and returns its wait status.
int Wait(pid_t pid);
// True while the process has not ended (it is not reaped).
bool StillRunning(pid_t pid);
// Start and Wait.
int Run(const ProcessOptions &options);

// Waits, in short sleeps, until `path` exists; false after about a minute,
// so that a broken run ends the test instead of hanging it.
bool WaitForFile(const std::string &path);

// Waits for the process at most `seconds` (retrying on EINTR) and returns its
// wait status. Past that it kills the process, and the whole process group
// when the process leads one, reaps it, fails the test and returns -1: a child
// that hangs ends the test instead of blocking it.
int WaitWithin(pid_t pid, int seconds);

// This process's environment with each "NAME=value" of `changes` put in
// place, as Start hands it to the child.
std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes);

// The launcher and the framework library as built, beside each other.
std::string LauncherPath();
std::string FrameworkLibraryPath();

} // namespace e2e

#endif
