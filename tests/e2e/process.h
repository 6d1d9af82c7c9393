// What the end-to-end tests need to run the built launcher as a process:
// a temporary folder, files, and a child process with its own working folder,
// environment and standard error.
#ifndef TESTS_E2E_PROCESS_H
#define TESTS_E2E_PROCESS_H

#include <sys/types.h>

#include <functional>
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
    bool onlySetEnv = false;           // the environment is setEnv alone, nothing of this process's
    std::string workingDir;            // "" keeps this process's
    std::string stderrPath;            // "" keeps this process's standard error
    // Runs in the new process just before it execs the program, to set up
    // what the program inherits (signal settings, limits, namespaces). It
    // runs after fork: async-signal-safe calls only. It ends the process with
    // _exit when it cannot do its part.
    std::function<void()> beforeExec;
};

// How long Wait waits before it gives up on a process.
constexpr int kTimeLimitSeconds = 90;

// Starts the process; fails the test (and returns -1) when it cannot.
pid_t Start(const ProcessOptions &options);
// Waits for it (retrying on EINTR) and returns its wait status. A process
// still running after `timeLimitSeconds` fails the test: it is killed (with
// its process group when it leads one) and reaped, and Wait returns -1.
int Wait(pid_t pid, int timeLimitSeconds = kTimeLimitSeconds);
// True while the process has not ended (it is not reaped).
bool StillRunning(pid_t pid);
// Start and Wait.
int Run(const ProcessOptions &options);

// Waits, in short sleeps, until `path` exists; false after about a minute,
// so that a broken run ends the test instead of hanging it.
bool WaitForFile(const std::string &path);

// This process's environment with each "NAME=value" of `changes` put in
// place, as Start hands it to the child.
std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes);

// The texts' bytes as an argv or envp array, nil-terminated: valid while
// `texts` lives and is not changed.
std::vector<char *> Pointers(std::vector<std::string> &texts);

// The launcher, and the framework library and the shell plug-in as built,
// in the Frameworks folder beside it.
std::string LauncherPath();
std::string FrameworkLibraryPath();
std::string ShellPluginPath();

} // namespace e2e

#endif
