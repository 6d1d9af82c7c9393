/*
 * Hides /proc under a tmpfs in the process's own mount namespace, and checks in a forked child
 * whether that works here.
 */
#include "support/hidden_proc.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

void HideProc()
{
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        _exit(125);
}

bool CanHideProc()
{
    const pid_t pid = fork();
    if (pid == 0) {
        HideProc();
        // Exits 0 only when /proc/self/exe is gone; 1, or 125 from HideProc, reads as "cannot".
        _exit(access("/proc/self/exe", F_OK) == 0 ? 1 : 0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace testing_support
