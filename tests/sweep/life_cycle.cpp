/*
 * Runs one runtime life cycle around one probed run of a swept routine and records what it sees.
 * StderrCapture sends standard error to a temporary file for the whole cycle and reads it back
 * once, on Stop. LifeCycle must be driven as Start, Run, then Finish. Start builds the stub Java,
 * the capture, the runtime and the routine's arguments, then takes a first snapshot. Run keeps the
 * probe log, the exception state and a second snapshot. Finish tears the runtime down and takes
 * the final counts; the destructor calls Finish when Start ran without it.
 */
#include "sweep/life_cycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "application_fields.h"
#include "launcher/app.h"
#include "launcher/constants.h"

namespace sweep {

// Each probe entry is copied into owned strings and vectors, so the log stays usable after the
// probe starts a new recording.
std::vector<RecordedCall> CopyLog()
{
    std::vector<RecordedCall> log;
    for (uint32_t i = 0; i < RuntimeProbeCallCount(); ++i) {
        const RuntimeProbeCall *call = RuntimeProbeCallAt(i);
        log.push_back({call->name,
                       std::vector<uintptr_t>(call->args, call->args + call->argCount),
                       call->canFail != 0, call->returnsObject != 0, call->injected != 0});
    }
    return log;
}

StderrCapture::StderrCapture()
{
    char pattern[] = "/tmp/launcher-sweep-stderr-XXXXXX";
    // mkstemp rewrites the trailing X's of `pattern` in place, so the file's path is read from
    // `pattern` only after the call.
    const int fd = mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    // The flush keeps text buffered before the capture out of the file, and `saved_` keeps the
    // original stream for Stop to restore.
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    Stop();
}

std::string StderrCapture::Stop()
{
    // A negative `saved_` means the capture has already stopped, so later calls, the destructor's
    // among them, return the text read the first time.
    if (saved_ < 0)
        return text_;
    // This flush comes before the restore, so that everything written during the capture is in the
    // file when it is read.
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    text_ = text.str();
    unlink(path_.c_str());
    return text_;
}

namespace {

// Counts how many of the application object's three fields point at `text`, from 0 to 3, and gives
// 0 without an object; if both version fields hold the same string, asking for it gives 2.
int64_t HeldByApp(RuntimeObject *app, const RuntimeString *text)
{
    if (!app)
        return 0;
    const ApplicationFields *fields = RUNTIME_FIELDS(app, ApplicationFields);
    return (fields->longVersion == text) + (fields->shortVersion == text) +
           (fields->packageInfo == text);
}

} // namespace

LifeCycle::LifeCycle(const SweptRoutine &swept) : routine(swept)
{
    // Every constant text of the program, whatever the routine uses.
    texts = {{"the launch command", &launcher::kLaunchCommand},
             {"the class name", &launcher::kAppClassName},
             {"the short version", &launcher::kShortVersion},
             {"the long version", &launcher::kLongVersion}};
}

LifeCycle::~LifeCycle()
{
    if (!finished_)
        Finish();
}

// The order matters: texts are counted before RuntimeInit, and live objects after it but before
// the initialisers, so objects the initialisers make count against the cycle. `beforeRun` comes
// last, so it already sees the own text and any pending exception.
void LifeCycle::Start(bool pendingOnEntry)
{
    java_ = std::make_unique<testing_support::StubJava>();
    stderr_ = std::make_unique<StderrCapture>();
    for (WatchedText &t : texts)
        t.atStart = RuntimeStringRefCount(t.text);

    finished_ = false;
    RuntimeInit();
    liveAtStart = RuntimeLiveObjectCount();
    RuntimePerformInitializers();
    if (routine.needs == Needs::AppObjectAndPlugins)
        _InitPluginEntrypoints();
    if (routine.needs != Needs::Nothing) {
        _NewAppInstance();
        arguments_.app = RuntimeApplicationObject();
    }
    ownText_ = RuntimeNewString("Activate", 8);
    arguments_.text = ownText_;
    if (pendingOnEntry) {
        // The harness keeps a reference of its own, so that the exception
        // can be looked at whatever the routine did with it.
        enteredWith = RuntimeNewException(RuntimeException_Lookup(), "pending on entry");
        // Reraising leaves the harness's exception pending; `enteredWith` still holds the
        // reference from RuntimeNewException.
        RuntimeReraiseException(enteredWith);
    }
    beforeRun = Count();
}

RunCounts LifeCycle::Count() const
{
    RunCounts counts;
    counts.app = RuntimeApplicationObject();
    counts.appRefs = RuntimeObjectRefCount(counts.app);
    for (const WatchedText &t : texts)
        counts.texts.push_back({RuntimeStringRefCount(t.text), HeldByApp(counts.app, t.text)});
    counts.ownTextRefs = RuntimeStringRefCount(ownText_);
    counts.live = RuntimeLiveObjectCount();
    return counts;
}

// A negative `inject`, as in the clean cases' -1, records without failing any call. The probe ends
// before the log is copied, so the log holds only the routine's calls.
void LifeCycle::Run(int inject, RuntimeProbeMode mode)
{
    RuntimeProbeBegin();
    if (inject >= 0)
        RuntimeProbeInject(static_cast<uint32_t>(inject), mode);
    result = routine.run(arguments_);
    RuntimeProbeEnd();
    log = CopyLog();
    injected = RuntimeProbeInjectedException();
    pendingAfter = RuntimeGetCurrentException();
    injectedRefsAfter = RuntimeObjectRefCount(injected);
    enteredWithRefsAfter = RuntimeObjectRefCount(enteredWith);
    afterRun = Count();
}

// `finished_` is set first, so the destructor does not finish a second time. Unless the routine
// ends exceptions itself, whatever it left pending is taken and unlocked before the finalisers
// run, as `main` would do.
void LifeCycle::Finish()
{
    finished_ = true;
    RuntimeProbeEnd();
    if (!routine.endsExceptions)
        RuntimeUnlockObject(RuntimeTakeCurrentException());
    RuntimePerformFinalizers();
    exitStatus = RuntimeExit();
    stderrText = stderr_->Stop();

    // The harness drops its own references only after the exit call, so they are still held while
    // the runtime shuts down.
    RuntimeUnlockString(ownText_);
    ownText_ = nullptr;
    RuntimeUnlockObject(enteredWith);
    // A new recording drops the probe's reference on the injected exception.
    RuntimeProbeBegin();
    RuntimeProbeEnd();
    // These pointers are cleared because the objects they named may be gone once the references
    // above are dropped.
    injected = enteredWith = pendingAfter = beforeRun.app = afterRun.app = nullptr;
    // Taken after every harness reference is gone, so comparing it with `liveAtStart` shows
    // objects the cycle left behind.
    liveAtEnd = RuntimeLiveObjectCount();
    for (WatchedText &t : texts)
        t.atEnd = RuntimeStringRefCount(t.text);
    java_.reset();
}

} // namespace sweep
