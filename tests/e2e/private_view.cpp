#include "private_view.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace e2e {

namespace {

const char kApplications[] = "/applications";

// The steps of the child's set-up, in order; the first that fails is sent
// back to the parent through a pipe that closes when the process is executed.
enum Step {
    kStderr,
    kUnshare,
    kMakePrivate,
    kBind,
    kTmpfs,
    kFolder,
    kCopy,
    kChroot,
    kChdir,
    kExec,
};

const char *const kStepNames[] = {
    "open the standard error file",
    "unshare the mount namespace",
    "make mount propagation of / private",
    "bind-mount a top-level folder",
    "mount a tmpfs on applications",
    "make a folder in the tmpfs",
    "copy a file into the tmpfs",
    "chroot into the private root",
    "change to the working folder",
    "execute the program",
};

struct SetupFailure {
    int step;
    int error;
    int item; // which folder or file, -1 for none
};

// A top-level entry of / in the private root: a folder bound recursively, or
// a symbolic link made again with the same target.
struct RootEntry {
    std::string name;
    bool isLink = false;
    std::string linkTarget;
};

// Everything the child needs, made before the fork: the child only makes
// system calls.
struct Plan {
    std::string root;                 // "" to mount over the machine's /applications
    std::vector<RootEntry> entries;   // with `root`: what the private root shows
    std::vector<std::string> sources; // with `root`: "/" + name of each folder to bind
    std::vector<std::string> targets; // with `root`: root + "/" + name of each folder
    std::string applications;         // where the tmpfs goes, as the child sees it before chroot
    std::vector<std::string> folders; // to make in the tmpfs, parents first
    std::vector<std::string> copyFrom;
    std::vector<std::string> copyTo;
};

[[noreturn]] void Fail(int pipeFd, Step step, int item)
{
    const SetupFailure failure = {step, errno, item};
    ssize_t ignored = write(pipeFd, &failure, sizeof(failure));
    (void)ignored;
    _exit(127);
}

bool CopyInto(const char *from, const char *to)
{
    char buffer[16384];
    bool copied = false;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in >= 0 && out >= 0) {
        ssize_t count = 0;
        bool written = true;
        while (written && (count = read(in, buffer, sizeof(buffer))) > 0) {
            for (ssize_t done = 0; written && done < count;) {
                const ssize_t step = write(out, buffer + done, static_cast<size_t>(count - done));
                written = step > 0;
                done += step;
            }
        }
        copied = written && count == 0;
    }
    const int saved = errno;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    errno = saved;
    return copied;
}

// The forked child: builds the view, enters it, and executes the program.
[[noreturn]] void RunChild(int pipeFd, const Plan &plan, const ProcessOptions &options,
                           char *const argv[], char *const envp[])
{
    // Its own process group, so that a hung JVM below it can be killed with it.
    setpgid(0, 0);
    if (!options.stderrPath.empty()) {
        const int fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            Fail(pipeFd, kStderr, -1);
        close(fd);
    }

    if (unshare(CLONE_NEWNS) != 0)
        Fail(pipeFd, kUnshare, -1);
    // Before anything is mounted: a shared / would carry the mounts below
    // back to the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail(pipeFd, kMakePrivate, -1);

    for (size_t i = 0; i < plan.sources.size(); ++i) {
        if (mount(plan.sources[i].c_str(), plan.targets[i].c_str(), nullptr, MS_BIND | MS_REC,
                  nullptr) != 0)
            Fail(pipeFd, kBind, static_cast<int>(i));
    }
    if (mount("tmpfs", plan.applications.c_str(), "tmpfs", 0, "mode=0755") != 0)
        Fail(pipeFd, kTmpfs, -1);
    for (size_t i = 0; i < plan.folders.size(); ++i) {
        if (mkdir(plan.folders[i].c_str(), 0755) != 0)
            Fail(pipeFd, kFolder, static_cast<int>(i));
    }
    for (size_t i = 0; i < plan.copyFrom.size(); ++i) {
        if (!CopyInto(plan.copyFrom[i].c_str(), plan.copyTo[i].c_str()))
            Fail(pipeFd, kCopy, static_cast<int>(i));
    }

    if (!plan.root.empty() && chroot(plan.root.c_str()) != 0)
        Fail(pipeFd, kChroot, -1);
    if (chdir(options.workingDir.c_str()) != 0)
        Fail(pipeFd, kChdir, -1);
    execve(argv[0], argv, envp);
    Fail(pipeFd, kExec, -1);
}

// Lists /'s folders and symbolic links and makes their stand-ins in `root`:
// an empty folder to bind onto, or the same link.
bool MakePrivateRoot(Plan &plan, std::string &why)
{
    DIR *top = opendir("/");
    if (!top) {
        why = std::string("cannot list /: ") + std::strerror(errno);
        return false;
    }
    for (struct dirent *entry; (entry = readdir(top));) {
        const std::string name = entry->d_name;
        struct stat info;
        if (name == "." || name == ".." || lstat(("/" + name).c_str(), &info) != 0)
            continue;
        RootEntry made;
        made.name = name;
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = readlink(("/" + name).c_str(), target, sizeof(target));
            if (length < 0 || static_cast<size_t>(length) >= sizeof(target))
                continue;
            made.isLink = true;
            made.linkTarget.assign(target, static_cast<size_t>(length));
        } else if (!S_ISDIR(info.st_mode)) {
            continue;
        }
        plan.entries.push_back(made);
    }
    closedir(top);

    if (mkdir(plan.root.c_str(), 0755) != 0) {
        why = "cannot make " + plan.root + ": " + std::strerror(errno);
        return false;
    }
    for (const RootEntry &entry : plan.entries) {
        const std::string path = plan.root + "/" + entry.name;
        const int made = entry.isLink ? symlink(entry.linkTarget.c_str(), path.c_str())
                                      : mkdir(path.c_str(), 0755);
        if (made != 0) {
            why = "cannot make " + path + ": " + std::strerror(errno);
            return false;
        }
        if (!entry.isLink) {
            plan.sources.push_back("/" + entry.name);
            plan.targets.push_back(path);
        }
    }
    plan.applications = plan.root + kApplications;
    if (mkdir(plan.applications.c_str(), 0755) != 0) {
        why = "cannot make " + plan.applications + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes the private root one entry at a time, never recursively: what is
// left in it is only ever empty folders and links, since everything mounted
// on them lived in the child's namespace.
void RemovePrivateRoot(const Plan &plan)
{
    for (const RootEntry &entry : plan.entries) {
        const std::string path = plan.root + "/" + entry.name;
        if ((entry.isLink ? unlink(path.c_str()) : rmdir(path.c_str())) != 0 && errno != ENOENT)
            ADD_FAILURE() << "cannot remove " << path << ": " << std::strerror(errno);
    }
    for (const std::string &path : {plan.applications, plan.root}) {
        if (rmdir(path.c_str()) != 0 && errno != ENOENT)
            ADD_FAILURE() << "cannot remove " << path << ": " << std::strerror(errno);
    }
}

std::string Describe(const Plan &plan, const SetupFailure &failure)
{
    std::string text = kStepNames[failure.step];
    if (failure.item >= 0) {
        if (failure.step == kBind)
            text += " " + plan.sources[static_cast<size_t>(failure.item)];
        else if (failure.step == kFolder)
            text += " " + plan.folders[static_cast<size_t>(failure.item)];
        else if (failure.step == kCopy)
            text += " " + plan.copyFrom[static_cast<size_t>(failure.item)];
    }
    return text + ": " + std::strerror(failure.error);
}

} // namespace

ViewRun RunInPrivateView(const std::string &scratch, const std::vector<ApplicationsFile> &files,
                         const ProcessOptions &options, int seconds)
{
    ViewRun run;
    Plan plan;
    struct stat info;

    if (geteuid() != 0) {
        run.outcome = ViewRun::kRefused;
        run.why = "needs root, to give the launcher a private /applications in its own mount "
                  "namespace";
        return run;
    }
    if (lstat(kApplications, &info) == 0) {
        plan.applications = kApplications;
    } else {
        plan.root = scratch + "/private-root";
        if (!MakePrivateRoot(plan, run.why)) {
            RemovePrivateRoot(plan);
            return run;
        }
    }
    for (const ApplicationsFile &file : files) {
        // Each folder on the way, parents first.
        for (size_t slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            const std::string folder = plan.applications + "/" + file.path.substr(0, slash);
            bool listed = false;
            for (const std::string &known : plan.folders)
                listed = listed || known == folder;
            if (!listed)
                plan.folders.push_back(folder);
        }
        plan.copyFrom.push_back(file.source);
        plan.copyTo.push_back(plan.applications + "/" + file.path);
    }

    std::vector<std::string> argv = options.argv;
    std::vector<std::string> env = EnvironmentWith(options.setEnv);
    std::vector<char *> argvPointers = Pointers(argv);
    std::vector<char *> envPointers = Pointers(env);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.why = std::string("pipe: ") + std::strerror(errno);
        RemovePrivateRoot(plan);
        return run;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        RunChild(report[1], plan, options, argvPointers.data(), envPointers.data());
    }
    close(report[1]);
    if (pid < 0) {
        run.why = std::string("fork: ") + std::strerror(errno);
    } else {
        // Set here too, so that the group exists before the parent may kill it.
        setpgid(pid, pid);
        const int status = Wait(pid, seconds);
        SetupFailure failure;
        if (status == -1) {
            run.why = "the view's process did not end in time";
        } else if (read(report[0], &failure, sizeof(failure)) == sizeof(failure)) {
            run.why = Describe(plan, failure);
            if (failure.step == kUnshare || failure.step == kMakePrivate)
                run.outcome = ViewRun::kRefused;
        } else {
            run.outcome = ViewRun::kRan;
            run.status = status;
        }
    }
    close(report[0]);
    if (!plan.root.empty())
        RemovePrivateRoot(plan);
    return run;
}

} // namespace e2e
