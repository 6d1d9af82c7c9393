/*
 * Starts child processes for the tests and waits for them. Start copies argv and the environment
 * into local string vectors, turns them into null-terminated pointer arrays with Pointers, and
 * spawns with posix_spawnp, or with fork and execvpe when beforeExec is set so the hook runs in
 * the child. Wait polls without blocking up to a time limit, then kills and reaps; Run chains the
 * two. The pointer arrays point into the local vectors, so those must live until the spawn
 * returns.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

namespace e2e {

// This process's environment with each of `changes` put in place, or the
// changes alone.
static std::vector<std::string> Environment(const std::vector<std::string> &changes,
                                            bool onlyChanges)
{
    std::vector<std::string> result;
    // With onlyChanges the loop never runs and the result is the changes alone. Otherwise each
    // entry is dropped whose name (text before the first '=') matches a change's, and the changes
    // go at the end: environ {PATH=/bin, HOME=/root} with {PATH=/x} gives {HOME=/root, PATH=/x}.
    for (char **entry = environ; !onlyChanges && *entry; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const std::string &change : changes)
            replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced)
            result.push_back(variable);
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    // The closing null that execve and posix_spawn need to find the end.
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program through fork, to run options.beforeExec first.
static pid_t ForkAndExec(const ProcessOptions &options, char *const argv[], char *const envp[])
{
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid < 0)
            ADD_FAILURE() << "cannot start " << argv[0] << ": fork: " << std::strerror(errno);
        return pid;
    }
    // Set-up failures exit with 126 and a failed exec with 127, so the wait status tells them
    // apart. chdir comes first, so a relative stderrPath is opened in workingDir.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
        _exit(126);
    if (!options.stderrPath.empty()) {
        const int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            _exit(126);
        close(fd);
    }
    options.beforeExec();
    // Like posix_spawnp: a bare name is looked up on this process's PATH.
    execvpe(argv[0], argv, envp);
    _exit(127);
}

pid_t Start(const ProcessOptions &options)
{
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = Environment(options.setEnv, options.onlySetEnv);
    std::vector<char *> argvPointers = Pointers(argv);
    std::vector<char *> envPointers = Pointers(env);
    posix_spawn_file_actions_t actions;
    pid_t pid = -1;

    if (options.beforeExec)
        return ForkAndExec(options, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so here too a relative stderrPath is resolved after the
    // change of folder.
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    if (!options.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp looks a bare name up on this process's PATH.
    int error = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                             envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
        return -1;
    }
    return pid;
}

int Wait(pid_t pid, int timeLimitSeconds)
{
    // Short sleeps at first: most processes here end within milliseconds.
    struct timespec pause = {0, 1000 * 1000};
    const long long limitNs = static_cast<long long>(timeLimitSeconds) * 1000 * 1000 * 1000;
    long long waitedNs = 0;
    int status = 0;

    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
        }
        // Pauses double 1, 2, 4, 8, 16, 32 ms and then stay at 32. Only sleep time is counted, not
        // time spent in waitpid.
        if (waitedNs >= limitNs)
            break;
        nanosleep(&pause, nullptr);
        waitedNs += pause.tv_nsec;
        if (pause.tv_nsec < 20 * 1000 * 1000)
            pause.tv_nsec *= 2;
    }
    ADD_FAILURE() << "process " << pid << " did not end within " << timeLimitSeconds
                  << " s: killed";
    // Not yet reaped, so the id still names this process and its group.
    kill(getpgid(pid) == pid ? -pid : pid, SIGKILL);
    // Reaped after the kill, so no zombie is left behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

bool StillRunning(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof(info));
    // WNOWAIT leaves the process to be reaped by Wait.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

int Run(const ProcessOptions &options)
{
    pid_t pid = Start(options);
    // -1 means either that the process never started or that it was killed on time-out.
    return pid < 0 ? -1 : Wait(pid);
}

bool WaitForFile(const std::string &path)
{
    const struct timespec pause = {0, 20 * 1000 * 1000};
    // 3000 tries of 20 ms give the minute or so.
    for (int tries = 0; tries < 3000; ++tries) {
        if (FileExists(path))
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes)
{
    return Environment(changes, false);
}

std::string LauncherPath()
{
    return LAUNCHER_BIN_DIR "/launcher";
}

std::string FrameworkLibraryPath()
{
    return LAUNCHER_BIN_DIR "/Frameworks/libframework.so";
}

std::string ShellPluginPath()
{
    return LAUNCHER_BIN_DIR "/Frameworks/Shell.dylib";
}

} // namespace e2e
