// What the end-to-end tests need to run the built launcher as a process:
// a temporary folder, files, and a child process with its own working folder,
// environment and standard error.
#ifndef TESTS_E2E_PROCESS_H
#define TESTS_E2E_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// A new empty folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // The folder's physical path (no symbolic link in it).
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
std::vector<std::string> ReadLines(const std::string &path);
bool FileExists(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);
void RemoveFile(const std::string &path); // a missing file is no error
// Copies a file with its permission bits; creates the target's folder.
void CopyFile(const std::string &from, const std::string &to);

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

// The launcher and the framework library as built, beside each other.
std::string LauncherPath();
std::string FrameworkLibraryPath();

} // namespace e2e

#endif
