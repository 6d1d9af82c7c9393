// One whole runtime life cycle around one recorded run of a swept routine,
// and what the harness sees of it: the call log, the exception left pending,
// reference counts, live objects, the exit status and standard error.
#ifndef TESTS_SWEEP_LIFE_CYCLE_H
#define TESTS_SWEEP_LIFE_CYCLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/probe.h"
#include "sweep/swept_routines.h"
#include "support/runtime_fixture.h"

namespace sweep {

struct RecordedCall {
    std::string name;
    std::vector<uintptr_t> args;
    bool canFail;
    bool returnsObject;
    bool injected;
};

// The calls recorded since the last RuntimeProbeBegin.
std::vector<RecordedCall> CopyLog();

// A text that the harness watches: its reference count before the life
// cycle began and after the exit call (RunCounts has it around the run).
struct WatchedText {
    const char *what;
    RuntimeString *text;
    int64_t atStart = 0;
    int64_t atEnd = 0;
};

// A watched text's references at one side of the run, and how many of them
// the application object holds.
struct TextCounts {
    int64_t refs = 0;
    int64_t heldByApp = 0;
};

// What the harness counts just before the run, and again just after it.
struct RunCounts {
    RuntimeObject *app = nullptr; // borrowed: the framework's application object
    int64_t appRefs = 0;
    std::vector<TextCounts> texts; // in the order of LifeCycle::texts
    int64_t ownTextRefs = 0;       // the harness's own text, which the routine is handed
    int64_t live = 0;              // live objects
};

// Standard error goes to a file while it is captured.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Ends the capture (once) and returns what was written.
    std::string Stop();

private:
    int saved_ = -1;
    std::string path_;
    std::string text_;
};

class LifeCycle {
public:
    explicit LifeCycle(const SweptRoutine &routine);
    ~LifeCycle();

    // Starts the runtime, runs its initialisers and builds what the routine
    // needs; with `pendingOnEntry` an exception of the harness's own is left
    // pending for the routine to find.
    void Start(bool pendingOnEntry);
    // Runs the routine with the probe recording, failing the call at
    // `inject` (none for -1) as `mode`.
    void Run(int inject, RuntimeProbeMode mode);
    // Ends the life cycle as `main` does: what the routine left pending is
    // dropped first unless the routine is the one that ends exceptions, then
    // the finalisers and the exit call run.
    void Finish();

    const SweptRoutine &routine;
    std::vector<RecordedCall> log;
    uintptr_t result = 0;

    // Borrowed; alive until Finish: the probe keeps the injected exception,
    // the harness keeps the one it left pending on entry.
    RuntimeObject *injected = nullptr;
    RuntimeObject *enteredWith = nullptr;
    RuntimeObject *pendingAfter = nullptr;
    int64_t injectedRefsAfter = 0;
    int64_t enteredWithRefsAfter = 0;

    std::vector<WatchedText> texts;
    RunCounts beforeRun;
    RunCounts afterRun;

    int64_t liveAtStart = 0;
    int64_t liveAtEnd = 0;

    int32_t exitStatus = -1;
    std::string stderrText;

private:
    RunCounts Count() const;

    std::unique_ptr<testing_support::StubJava> java_;
    std::unique_ptr<StderrCapture> stderr_;
    RuntimeString *ownText_ = nullptr;
    Arguments arguments_{};
    bool finished_ = true;
};

} // namespace sweep

#endif
