// A whole runtime life cycle around each test, and readers of the probe's log.
#ifndef TESTS_RUNTIME_FIXTURE_H
#define TESTS_RUNTIME_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/application.h"
#include "framework/probe.h"
#include "framework/runtime.h"
#include "support/files.h"

namespace testing_support {

// The names of the recorded calls, in order.
std::vector<std::string> RecordedNames();
// The names of the recorded calls that can fail, in order.
std::vector<std::string> RecordedFallibleNames();
// Log index of the `nth` (from 0) recorded call named `name`, or -1.
int FindCall(const std::string &name, int nth = 0);
// How many recorded calls are named `name`.
int CountCalls(const std::string &name);
// True when `first` was recorded, and before any `second` (which must exist too).
bool CalledBefore(const std::string &first, const std::string &second);

// A test name for a failing call: "DesktopColorPicker_Close_1_nil".
std::string FailureName(const char *call, int nth, RuntimeProbeMode mode);

// A folder with a `java` stand-in first on PATH: it records its arguments and
// working folder in `log` and exits with the status in `exit_status`.
class StubJava {
public:
    explicit StubJava(int exit_status = 0);
    ~StubJava();
    std::string dir() const { return dir_.path(); }
    std::string log() const { return dir_ / "java.log"; }
    std::vector<std::string> LogLines() const { return ReadLines(log()); }

private:
    TempDir dir_{"launcher-stub"};
    std::string old_path_;
};

// Starts the runtime and runs the initialisers before each test; runs the
// finalisers and the exit call after it, with whatever exception the test left
// pending taken away first.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs `routine` with the probe recording, failing the call at `inject` as `mode`.
    void Record(void (*routine)(), int inject = -1, RuntimeProbeMode mode = RUNTIME_PROBE_PASS);
    // Ends this life cycle as `main` does (finalisers, then the exit call) and
    // returns the exit status; a new life cycle starts for the rest of the test.
    int32_t FinishRun();
    // Takes and releases the pending exception; true when there was one.
    bool ClearException();
    // The class name of the pending exception, or "" when none is pending.
    std::string PendingClassName();
};

// A RuntimeTest with the App object made by the program's _NewAppInstance.
class AppInstanceTest : public RuntimeTest {
protected:
    void SetUp() override;
    // Makes the App object into `app_`; fails the test on an exception.
    void MakeAppInstance();

    RuntimeObject *app_ = nullptr; // borrowed: the framework holds it
};

} // namespace testing_support

#endif
