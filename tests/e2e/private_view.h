// A process run in a private view of the file system, in which
// /applications is a new tmpfs that holds only the files a test puts there:
// the launcher finds the editor installed, or not, without the machine's own
// /applications being touched.
//
// The process runs in a forked child with its own mount namespace, mount
// propagation of / made private before anything is mounted, so that nothing
// mounted reaches the rest of the machine and all of it disappears with the
// child. Where /applications exists, the tmpfs is mounted over it. Where it
// does not, even an empty mount point would change the machine, so the child
// enters with chroot a private root made under the test's own folder: for each
// top-level folder of / a recursive bind mount, for each top-level symbolic
// link the same link, and a tmpfs `applications/`. Needs root.
#ifndef TESTS_E2E_PRIVATE_VIEW_H
#define TESTS_E2E_PRIVATE_VIEW_H

#include <string>
#include <vector>

#include "process.h"

namespace e2e {

// A file copied into the view's /applications.
struct ApplicationsFile {
    std::string path;   // below /applications, e.g. "tarnwick/editor.jar"
    std::string source; // the file to copy, as this process sees it
};

struct ViewRun {
    enum Outcome {
        kRan,     // the process was started in the view; `status` is its wait status
        kRefused, // no root, or the kernel refused a private mount namespace
        kFailed,  // the view could not be made, or the process did not end in time
    };
    Outcome outcome = kFailed;
    int status = -1;
    std::string why; // for kRefused and kFailed: what went wrong
};

// Runs `options` in a private view whose /applications holds `files`, and
// waits for it at most `seconds`; past that its process group is killed.
// argv[0] is an absolute path and workingDir is set: both must lie in
// folders that the view shows (every top-level folder of / is there). The
// private root, when one is needed, is made in `scratch` and removed again.
ViewRun RunInPrivateView(const std::string &scratch, const std::vector<ApplicationsFile> &files,
                         const ProcessOptions &options, int seconds);

} // namespace e2e

#endif
