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

// This process's environment with each of `changes` put in place.
static std::vector<std::string> Environment(const std::vector<std::string> &changes)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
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

static std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Start(const ProcessOptions &options)
{
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = Environment(options.setEnv);
    std::vector<char *> argvPointers = Pointers(argv);
    std::vector<char *> envPointers = Pointers(env);
    posix_spawn_file_actions_t actions;
    pid_t pid = -1;

    posix_spawn_file_actions_init(&actions);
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

int Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
        }
    }
    return status;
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
    return pid < 0 ? -1 : Wait(pid);
}

bool WaitForFile(const std::string &path)
{
    const struct timespec pause = {0, 20 * 1000 * 1000};
    for (int tries = 0; tries < 3000; ++tries) {
        if (FileExists(path))
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

int WaitWithin(pid_t pid, int seconds)
{
    const struct timespec pause = {0, 10 * 1000 * 1000};
    int status = 0;
    for (long tries = 0; tries < seconds * 100L; ++tries) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
        }
        nanosleep(&pause, nullptr);
    }
    // Not yet reaped, so the ids still name this process and its group.
    if (getpgid(pid) == pid)
        kill(-pid, SIGKILL);
    else
        kill(pid, SIGKILL);
    Wait(pid);
    ADD_FAILURE() << "process " << pid << " did not end within " << seconds
                  << " s and was killed";
    return -1;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes)
{
    return Environment(changes);
}

std::string LauncherPath()
{
    return LAUNCHER_BIN_DIR "/launcher";
}

std::string FrameworkLibraryPath()
{
    return LAUNCHER_BIN_DIR "/Frameworks/libframework.so";
}

} // namespace e2e
