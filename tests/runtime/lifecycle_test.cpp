// The life cycle: initialiser tables, finalisation and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

// Counts every call of ProgramEntry in this process; the test reads it before and after a
// re-initialisation, so only its change matters, never its absolute value.
int program_entry_runs = 0;
bool framework_classes_existed_first = false;

// On its first call only, records whether the framework's Application and WeakRef classes can
// already be looked up; every later call just counts.
void ProgramEntry()
{
    if (program_entry_runs++ == 0)
        framework_classes_existed_first =
            RuntimeLookupClass("Application") && RuntimeLookupClass("WeakRef");
}

// The test below expects ProgramEntry to have run once before it starts, and once more after each
// new RuntimeInit and RuntimePerformInitializers.
RUNTIME_INITIALIZER(kProgramEntry, ProgramEntry);

using LifecycleTest = testing_support::RuntimeTest;

TEST_F(LifecycleTest, ProgramTableRunsAfterTheFrameworksOncePerRun)
{
    EXPECT_TRUE(framework_classes_existed_first);
    int runs = program_entry_runs;
    // A second RuntimePerformInitializers in the same run must not run the program table again.
    RuntimePerformInitializers();
    EXPECT_EQ(program_entry_runs, runs);

    RuntimePerformFinalizers();
    // Nothing asked for a status in this run, so RuntimeExit must answer 0 before the runtime is
    // started anew.
    EXPECT_EQ(RuntimeExit(), 0);
    RuntimeInit();
    RuntimePerformInitializers();
    EXPECT_EQ(program_entry_runs, runs + 1);
}

// The framework's builders run in the order of their names, compared without
// regard to case; the registry keeps the order in which tables were made.
TEST_F(LifecycleTest, FrameworkTableRunsInNameOrder)
{
    // Walks the registry from RuntimeException along nextRegistered and skips tables without a
    // name.
    std::vector<std::string> order;
    for (ClassTable *cls = RuntimeLookupClass("RuntimeException"); cls; cls = cls->nextRegistered)
        if (cls->name)
            order.push_back(cls->name);
    // Answers order.size() for a missing name. The chained EXPECT_LT calls then also prove
    // presence: if Delegate were missing, its index would equal size and the first check would
    // fail.
    auto at = [&](const char *name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    EXPECT_LT(at("Delegate"), at("NilObjectException"));
    EXPECT_LT(at("NilObjectException"), at("StackOverflowException"));
    EXPECT_LT(at("StackOverflowException"), at("WeakRef"));
    EXPECT_LT(at("WeakRef"), static_cast<long>(order.size()));
}

struct ExitCase {
    const char *name;
    void (*run)();
    int32_t status;
    const char *report; // what standard error must hold, "" for nothing
};

// The last row shows that an unhandled exception turns a quit code of 0 into status 1 and writes
// its report line.
const ExitCase kExitCases[] = {
    {"nothing asked", [] {}, 0, ""},
    {"quit code", [] { Quit(3); }, 3, ""},
    {"exception left pending",
     [] { RuntimeRaiseNewException(nullptr, "left over"); },
     1, "runtime_test: unhandled RuntimeException: left over\n"},
    {"unhandled after quit 0",
     [] {
         Quit(0);
         // RuntimeNewException hands back a reference that the row drops itself once the report is
         // written.
         RuntimeObject *exception = RuntimeNewException(NilObjectException_Lookup(), "gone");
         _UnhandledException(exception);
         RuntimeUnlockObject(exception);
     },
     1, "runtime_test: unhandled NilObjectException: gone\n"},
};

class ExitStatusTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, ExitReturnsTheStatusOfTheRun)
{
    const ExitCase &c = GetParam();
    // Capture starts before RuntimeInit so that a report written at any step up to RuntimeExit is
    // caught.
    testing::internal::CaptureStderr();
    RuntimeInit();
    RuntimePerformInitializers();
    c.run();
    RuntimePerformFinalizers();
    int32_t status = RuntimeExit();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(report, c.report);
}

// gtest accepts only letters, digits and underscores in test names, so "exception left pending"
// becomes "exception_left_pending".
INSTANTIATE_TEST_SUITE_P(Runs, ExitStatusTest, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) {
                             std::string name = info.param.name;
                             // The cast keeps isalnum away from negative char values, which it
                             // does not accept.
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST_F(LifecycleTest, QuitRefusesCodesThatNoExitStatusHolds)
{
    // 256 and -1 lie one past each end of an exit status's 0–255 range. Each must raise
    // RuntimeException rather than set the status.
    Quit(256);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    // Clearing between the two calls makes the second check see the exception from Quit(-1), not
    // the one left from Quit(256).
    ClearException();
    Quit(-1);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    ClearException();
}

} // namespace
