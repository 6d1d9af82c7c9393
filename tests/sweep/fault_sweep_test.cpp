// Every call that can fail in every routine of the program, made to fail in
// turn (raising, and returning nil where it returns an object): the routine
// skips the rest of its body, releases each reference once, passes the same
// exception on (or, in _Main, hands it to the framework), and leaves no
// object behind.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "sweep/life_cycle.h"
#include "sweep/sweep_cases.h"

namespace sweep {
namespace {

// What a routine may still call once a call has failed: its releases and
// the calls that take the exception and raise it again.
bool IsFrameExit(const std::string &name)
{
    return name == "RuntimeUnlockObject" || name == "RuntimeUnlockString" ||
           name == "RuntimeGetCurrentException" || name == "RuntimeTakeCurrentException" ||
           name == "RuntimeReraiseException";
}

// The frame's entry: the references on the arguments and the stack check.
bool IsFrameEntry(const std::string &name)
{
    return name == "RuntimeLockObject" || name == "RuntimeLockString" ||
           name == "RuntimeStackCheck";
}

// A nil that a routine hands on without a test of its own, to a call that
// answers it with the nil-object exception: a class table that a lookup
// returned goes straight to the creation of the object.
const char *NilHandedOnTo(const std::string &call)
{
    return call == "Shell.__Lookup" ? "RuntimeNewObject" : nullptr;
}

std::string Listing(const std::vector<RecordedCall> &log, size_t from = 0)
{
    std::ostringstream out;
    for (size_t i = from; i < log.size(); ++i)
        out << "\n  " << i << " " << log[i].name << (log[i].injected ? "  <- fails" : "");
    return out.str();
}

std::vector<size_t> CallsNamed(const std::vector<RecordedCall> &log, const char *name, size_t from)
{
    std::vector<size_t> found;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].name == name)
            found.push_back(i);
    return found;
}

std::string ClassName(const RuntimeObject *object)
{
    return object && object->cls && object->cls->name ? object->cls->name : "";
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
protected:
    const SweepCase &c = GetParam();
    LifeCycle run{*c.routine};

    bool Fails() const { return c.kind == Kind::CallFails; }
    bool Nil() const { return Fails() && c.mode == RUNTIME_PROBE_NIL; }
    // A nil that the routine takes as an answer, not as a failure.
    bool NilGoesOn() const
    {
        return Nil() && c.routine->nilIsNoFailure && c.callName == c.routine->nilIsNoFailure;
    }
    bool AnyFailure() const { return c.kind == Kind::PendingOnEntry || (Fails() && !NilGoesOn()); }
    // The failing call was made inside the event loop, by a handler that the
    // framework called: the framework, not the routine, ends the exception.
    bool InsideEventLoop() const
    {
        const std::vector<size_t> loop = CallsNamed(run.log, "_RuntimeRun", 0);
        return Fails() && !loop.empty() && loop[0] < static_cast<size_t>(c.call);
    }
    // The exception that the case makes: the injected one, a nil-object
    // exception, or the harness's own.
    bool IsTheFailure(const RuntimeObject *exception) const
    {
        if (c.kind == Kind::PendingOnEntry)
            return exception == run.enteredWith;
        if (Nil())
            return ClassName(exception) == "NilObjectException";
        return exception != nullptr && exception == run.injected;
    }
    size_t After() const { return Fails() ? static_cast<size_t>(c.call) + 1 : 0; }

    void ExpectWhereTheExceptionWent();
    void ExpectOnlyTheFrameRanAfterTheFailure();
    void ExpectReferencesAsBefore();
    void ExpectNoObjectLeftBehind();
    void ExpectTheEndOfTheRun(const std::string &failureMessage);
};

void FaultSweep::ExpectWhereTheExceptionWent()
{
    const std::vector<size_t> unhandled = CallsNamed(run.log, "_UnhandledException", After());
    const std::string log = Listing(run.log);

    if (!AnyFailure()) {
        EXPECT_EQ(run.pendingAfter, nullptr) << ClassName(run.pendingAfter) << log;
        EXPECT_TRUE(unhandled.empty()) << log;
        return;
    }
    if (!c.routine->endsExceptions) {
        EXPECT_TRUE(IsTheFailure(run.pendingAfter))
            << "pending afterwards: " << (run.pendingAfter ? ClassName(run.pendingAfter) : "none")
            << log;
        EXPECT_EQ(run.result, 0u) << "a failed routine answers with nothing";
        return;
    }
    EXPECT_EQ(run.pendingAfter, nullptr) << "_Main ends every exception" << log;
    if (InsideEventLoop()) {
        EXPECT_TRUE(unhandled.empty()) << "the event loop, not _Main, handles it" << log;
        return;
    }
    ASSERT_EQ(unhandled.size(), 1u) << log;
    const RecordedCall &handed = run.log[unhandled[0]];
    ASSERT_EQ(handed.args.size(), 1u);
    // The nil-object exception is gone by now: only the others can be compared.
    if (!Nil()) {
        EXPECT_TRUE(IsTheFailure(reinterpret_cast<const RuntimeObject *>(handed.args[0])))
            << "_UnhandledException was handed another exception" << log;
    }
}

void FaultSweep::ExpectOnlyTheFrameRanAfterTheFailure()
{
    if (c.kind == Kind::CleanRun || NilGoesOn())
        return;
    const char *handedOnTo = Nil() ? NilHandedOnTo(c.callName) : nullptr;
    int nilRaises = 0;
    for (size_t i = After(); i < run.log.size(); ++i) {
        const RecordedCall &call = run.log[i];
        if (IsFrameExit(call.name))
            continue;
        if (c.kind == Kind::PendingOnEntry && IsFrameEntry(call.name))
            continue;
        if (c.routine->endsExceptions && call.name == "_UnhandledException")
            continue;
        // Moving the nil into the routine's variable, before its nil test,
        // takes a reference on nothing.
        if (Nil() && call.name == "RuntimeLockObject" && !call.args.empty() && call.args[0] == 0)
            continue;
        if (Nil() && call.name == "RaiseNilObjectException") {
            ++nilRaises;
            continue;
        }
        if (handedOnTo && call.name == handedOnTo && !call.args.empty() && call.args[0] == 0) {
            ++nilRaises;
            continue;
        }
        ADD_FAILURE() << "call " << i << " (" << call.name << ") ran after the failure"
                      << Listing(run.log, After() > 0 ? After() - 1 : 0);
    }
    if (Nil()) {
        EXPECT_EQ(nilRaises, 1) << "the nil-object exception is raised once, where the nil is used"
                                << Listing(run.log, After() - 1);
    }
}

void FaultSweep::ExpectReferencesAsBefore()
{
    const RunCounts &before = run.beforeRun;
    const RunCounts &after = run.afterRun;

    if (before.app) {
        EXPECT_EQ(after.app, before.app) << "the framework lost its application object";
        EXPECT_EQ(after.appRefs, before.appRefs) << "references on the App object";
    } else if (after.app) {
        EXPECT_EQ(after.appRefs, 1) << "a new App object is held by the framework alone";
    }
    for (size_t i = 0; i < run.texts.size(); ++i)
        EXPECT_EQ(after.texts[i].refs - after.texts[i].heldByApp,
                  before.texts[i].refs - before.texts[i].heldByApp)
            << "references on " << run.texts[i].what << " beyond those that the App object holds";
    EXPECT_EQ(after.ownTextRefs, before.ownTextRefs) << "references on the text handed in";
    if (run.injected) {
        EXPECT_EQ(run.injectedRefsAfter, 1 + (run.pendingAfter == run.injected))
            << "references on the injected exception beyond the probe's and the pending slot's";
    }
    if (run.enteredWith) {
        EXPECT_EQ(run.enteredWithRefsAfter, 1 + (run.pendingAfter == run.enteredWith))
            << "references on the exception pending on entry";
    }
}

void FaultSweep::ExpectNoObjectLeftBehind()
{
    const bool appMade = run.afterRun.app && !run.beforeRun.app;
    const bool newPending = run.pendingAfter && run.pendingAfter != run.injected &&
                            run.pendingAfter != run.enteredWith;
    EXPECT_EQ(run.afterRun.live,
              run.beforeRun.live + appMade + (run.injected != nullptr) + newPending)
        << "objects alive after the run, beyond the App object and the exceptions"
        << Listing(run.log);
}

void FaultSweep::ExpectTheEndOfTheRun(const std::string &failureMessage)
{
    if (c.kind == Kind::CleanRun || NilGoesOn()) {
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    } else if (c.routine->endsExceptions) {
        // A failure is never reported as success, and the framework names it.
        EXPECT_NE(run.exitStatus, 0);
        bool reported = false;
        std::istringstream lines(run.stderrText);
        for (std::string line; std::getline(lines, line);)
            reported = reported || (line.find("unhandled") != std::string::npos &&
                                    line.find(failureMessage) != std::string::npos);
        EXPECT_TRUE(reported) << "no report of \"" << failureMessage << "\" in:\n"
                              << run.stderrText;
    }
    EXPECT_EQ(run.liveAtEnd, run.liveAtStart) << "objects alive once the life cycle has ended";
    for (const WatchedText &t : run.texts)
        EXPECT_EQ(t.atEnd, t.atStart) << "references on " << t.what << " after the life cycle";
}

TEST_P(FaultSweep, Run)
{
    run.Start(c.kind == Kind::PendingOnEntry);
    run.Run(c.call, c.mode);
    if (Fails()) {
        ASSERT_LT(static_cast<size_t>(c.call), run.log.size()) << Listing(run.log);
        ASSERT_TRUE(run.log[c.call].injected) << "the run took another way" << Listing(run.log);
        ASSERT_EQ(run.log[c.call].name, c.callName) << Listing(run.log);
    }
    std::string failureMessage;
    if (c.kind == Kind::PendingOnEntry)
        failureMessage = "pending on entry";
    else if (Nil())
        failureMessage = "NilObjectException";
    else if (run.injected)
        failureMessage = RuntimeExceptionMessage(run.injected)->bytes;

    ExpectWhereTheExceptionWent();
    ExpectOnlyTheFrameRanAfterTheFailure();
    ExpectReferencesAsBefore();
    ExpectNoObjectLeftBehind();
    if (NilGoesOn()) {
        // Start-up goes on to the end, as in a clean run.
        const std::vector<RecordedCall> &clean = CleanLog(*c.routine);
        std::string last;
        for (const RecordedCall &call : clean)
            if (!IsFrameExit(call.name) && !IsFrameEntry(call.name))
                last = call.name;
        EXPECT_FALSE(CallsNamed(run.log, last.c_str(), After()).empty())
            << "the run stopped before " << last << Listing(run.log);
    }
    run.Finish();
    ExpectTheEndOfTheRun(failureMessage);
}

INSTANTIATE_TEST_SUITE_P(Routines, FaultSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             return CaseName(info.param);
                         });

} // namespace
} // namespace sweep
