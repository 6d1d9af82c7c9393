// What the Shell tests share: a runtime life cycle with the shell plug-in
// loaded, owned texts and shells, the pending exception as text, and a
// temporary folder.
#ifndef TESTS_SHELL_SHELL_TESTING_H
#define TESTS_SHELL_SHELL_TESTING_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/plugin.h"
#include "framework/shell.h"
#include "support/files.h"
#include "support/runtime_fixture.h"

namespace shell_testing {

// A text made with RuntimeNewString, released at the end of its scope.
class Text {
public:
    explicit Text(const std::string &bytes);
    ~Text() { RuntimeUnlockString(text_); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    RuntimeString *get() const { return text_; }

private:
    RuntimeString *text_;
};

struct ReleaseObject {
    void operator()(RuntimeObject *object) const { RuntimeUnlockObject(object); }
};
// An object reference released at the end of its scope.
using ObjectRef = std::unique_ptr<RuntimeObject, ReleaseObject>;

// The pending exception, taken: its class name and message ("" and "" when
// none was pending).
struct Taken {
    std::string className;
    std::string message;
    bool isRuntimeException = false; // RuntimeException or a subclass
};
Taken TakeException();

// The shared folder and file helpers, under this namespace too.
using testing_support::ReadFile;
using testing_support::TempDir;

ShellFields &Fields(RuntimeObject *shell);

// A whole runtime life cycle around each test, with the plug-in entries
// resolved as a program's early start-up resolves them.
class ShellTest : public testing_support::RuntimeTest {
protected:
    void SetUp() override;

    // A new Shell through RuntimeNewObject; fails the test on an exception.
    ObjectRef NewShell();
    // Execute through the class's virtual table, as a program calls it.
    static void Execute(RuntimeObject *shell, RuntimeString *command);
    // Runs `command` in a new Shell; the test fails on an exception. Returns ExitCode.
    int64_t ExitCodeOf(const std::string &command);

    TempDir temp;
};

} // namespace shell_testing

#endif
