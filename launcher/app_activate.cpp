// The handler of "Activate": the launcher's one job.
#include "framework/shell.h"
#include "launcher/app.h"
#include "launcher/constants.h"
#include "launcher/frame.h"

using launcher::ExceptionPending;
using launcher::VirtualSlot;

namespace App {

void Event_Activate(RuntimeObject *self)
{
    RuntimeObject *shell = nullptr;
    RuntimeObject *made = nullptr;
    RuntimeObject *exception = nullptr;
    ClassTable *cls = nullptr;

    RuntimeLockObject(self);
    RuntimeStackCheck();
    if (ExceptionPending())
        goto failure;
    cls = Shell_Lookup();
    if (ExceptionPending())
        goto failure;
    made = RuntimeNewObject(cls);
    if (ExceptionPending())
        goto failure;

    // From here the handler's only reference to the Shell is `shell`'s.
    RuntimeLockObject(made);
    shell = made;
    RuntimeUnlockObject(made);
    if (ExceptionPending())
        goto failure;

    if (!shell) {
        RaiseNilObjectException();
        goto failure;
    }
    // Execute raises when the shell could not be started, and also when it
    // started but waiting for it failed: either way no finished command is
    // known, so the launcher does not quit with 0 and the exception is the
    // handler's failure.
    VirtualSlot<ShellExecuteFunction>(shell, SHELL_SLOT_Execute)(shell, &launcher::kLaunchCommand);
    if (ExceptionPending())
        goto failure;
    Quit(0);
    if (ExceptionPending())
        goto failure;

    RuntimeUnlockObject(self);
    RuntimeUnlockObject(shell);
    return;

failure:
    exception = RuntimeTakeCurrentException();
    RuntimeUnlockObject(self);
    RuntimeUnlockObject(shell);
    RuntimeReraiseException(exception);
    RuntimeUnlockObject(exception);
}

} // namespace App
