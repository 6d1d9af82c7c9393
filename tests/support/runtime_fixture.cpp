/*
 * Reads the probe's call log for the tests and drives the runtime's life cycle around each one.
 * Record brackets a routine with probe begin and end, so the readers see only its calls. TearDown
 * and FinishRun undo SetUp in reverse: finalisers, then exit. StubJava puts its script first on
 * PATH and puts the old PATH back in its destructor.
 */
#include "support/runtime_fixture.h"

#include "launcher/app.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testing_support {

std::vector<std::string> RecordedNames()
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < RuntimeProbeCallCount(); ++i)
        names.emplace_back(RuntimeProbeCallAt(i)->name);
    return names;
}

std::vector<std::string> RecordedFallibleNames()
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < RuntimeProbeCallCount(); ++i)
        if (RuntimeProbeCallAt(i)->canFail)
            names.emplace_back(RuntimeProbeCallAt(i)->name);
    return names;
}

int FindCall(const std::string &name, int nth)
{
    for (uint32_t i = 0; i < RuntimeProbeCallCount(); ++i)
        if (name == RuntimeProbeCallAt(i)->name && nth-- == 0)
            return static_cast<int>(i);
    return -1;
}

int CountCalls(const std::string &name)
{
    int count = 0;
    for (uint32_t i = 0; i < RuntimeProbeCallCount(); ++i)
        count += name == RuntimeProbeCallAt(i)->name;
    return count;
}

bool CalledBefore(const std::string &first, const std::string &second)
{
    // Only the first call of each name is compared, so a later `first` after `second` does not
    // count.
    int a = FindCall(first), b = FindCall(second);
    return a >= 0 && b >= 0 && a < b;
}

std::string FailureName(const char *call, int nth, RuntimeProbeMode mode)
{
    std::string name;
    for (const char *c = call; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    name += '_';
    name += std::to_string(nth);
    name += mode == RUNTIME_PROBE_NIL ? "_nil" : "_raise";
    return name;
}

StubJava::StubJava(int exit_status)
{
    if (dir().empty())
        throw std::runtime_error("mkdtemp failed");
    std::ofstream script(dir_ / "java");
    script << "#!/bin/sh\n"
           << "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> '" << log()
           << "'\n"
           << "exit " << exit_status << "\n";
    script.close();
    chmod((dir_ / "java").c_str(), 0755);
    const char *path = getenv("PATH");
    // A missing PATH is kept as "", so the destructor sets an empty PATH rather than unsetting it.
    old_path_ = path ? path : "";
    setenv("PATH", (dir() + ":" + old_path_).c_str(), 1);
}

// The folder goes after this, with the member that made it.
StubJava::~StubJava()
{
    setenv("PATH", old_path_.c_str(), 1);
}

void RuntimeTest::SetUp()
{
    RuntimeInit();
    RuntimePerformInitializers();
}

void RuntimeTest::TearDown()
{
    RuntimeProbeEnd();
    // Cleared before the finalisers and again after them, so neither they nor the exit call start
    // with an exception pending.
    ClearException();
    RuntimePerformFinalizers();
    ClearException();
    RuntimeExit();
}

void RuntimeTest::Record(void (*routine)(), int inject, RuntimeProbeMode mode)
{
    RuntimeProbeBegin();
    // A negative inject records a clean run with no failure.
    if (inject >= 0)
        RuntimeProbeInject(static_cast<uint32_t>(inject), mode);
    routine();
    RuntimeProbeEnd();
}

int32_t RuntimeTest::FinishRun()
{
    RuntimeProbeEnd();
    RuntimePerformFinalizers();
    const int32_t status = RuntimeExit();
    // A fresh life cycle is started so that TearDown has a running runtime to end.
    SetUp();
    return status;
}

bool RuntimeTest::ClearException()
{
    RuntimeObject *pending = RuntimeTakeCurrentException();
    RuntimeUnlockObject(pending);
    return pending != nullptr;
}

void AppInstanceTest::SetUp()
{
    RuntimeTest::SetUp();
    MakeAppInstance();
}

void AppInstanceTest::MakeAppInstance()
{
    _NewAppInstance();
    // An ASSERT here returns only from this helper; SetUp goes on, and app_ stays null.
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);
    app_ = RuntimeApplicationObject();
    ASSERT_NE(app_, nullptr);
}

std::string RuntimeTest::PendingClassName()
{
    RuntimeObject *pending = RuntimeGetCurrentException();
    // The exception is only looked at: it stays pending, and no reference is taken on it.
    return pending ? pending->cls->name : "";
}

} // namespace testing_support
