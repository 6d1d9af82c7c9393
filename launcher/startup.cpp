/*
 * Runs the launcher from the runtime's start to its event loop. _Main installs the exception
 * helper, sets the build version, runs _EarlyStartup (external classes, plug-in entry points, file
 * types, the application object, menu handlers), hands the late start-up hook to framework
 * initialisation, and then runs the event loop. Every step is followed by a check for a pending
 * exception, which jumps to the failure path and skips all later steps. _Main's handler gives the
 * exception to _UnhandledException and releases any delegate it still holds, so nothing above
 * _Main has to handle it.
 */
#include "launcher/startup.h"

#include "framework/application.h"
#include "launcher/app.h"
#include "launcher/constants.h"
#include "launcher/frame.h"

using launcher::ExceptionPending;
using launcher::PassOnException;

// Passed as plain zero-terminated texts, not as text objects.
static const char kExceptionHelperSignature[] = "( Ptr, Ptr ) as Object";
// The late hook takes no arguments and returns nothing, so its delegate uses the empty invoke
// routine.
static const char kLateStartupSignature[] = "(  )";

// The routine frame alone.
static void EmptyHook()
{
    // The hooks do no work, but an exception already pending on entry is still passed on to the
    // caller.
    RuntimeStackCheck();
    if (ExceptionPending())
        PassOnException();
}

void _InitFileTypes() { EmptyHook(); }
void _ApplicationAddMenuHandlers() { EmptyHook(); }
void _LateStartup() { EmptyHook(); }

void _EarlyStartup()
{
    RuntimeStackCheck();
    if (ExceptionPending())
        goto failure;
    _RuntimeInitExternalClasses();
    if (ExceptionPending())
        goto failure;
    _InitPluginEntrypoints();
    if (ExceptionPending())
        goto failure;
    _InitFileTypes();
    if (ExceptionPending())
        goto failure;
    _NewAppInstance();
    if (ExceptionPending())
        goto failure;
    _ApplicationAddMenuHandlers();
    if (ExceptionPending())
        goto failure;
    return;

failure:
    PassOnException();
}

void _Main()
{
    RuntimeObject *exceptionHelper = nullptr;
    RuntimeObject *lateStartup = nullptr;
    RuntimeObject *made = nullptr;
    RuntimeObject *caught = nullptr;
    RuntimeObject *leftOver = nullptr;

    RuntimeStackCheck();
    if (ExceptionPending())
        goto handler;

    // A free routine with no bound object; its invoke routine matches the two-pointer,
    // object-returning signature.
    made = RuntimeCreateDelegate((RuntimeCode)Delegate_Invoke_PtrPtrAsObject,
                                 (RuntimeCode)_CallFunctionWithExceptionHandling, nullptr,
                                 kExceptionHelperSignature, 0);
    if (ExceptionPending())
        goto handler;
    exceptionHelper = made;
    _RuntimeSetExceptionHelper((void *)RuntimeDelegateWrapped(exceptionHelper));
    if (ExceptionPending())
        goto handler;
    // The runtime keeps the routine, not the delegate. The variable is
    // emptied first so that the handler cannot release it a second time.
    made = exceptionHelper;
    exceptionHelper = nullptr;
    RuntimeUnlockObject(made);
    if (ExceptionPending())
        goto handler;

    // The framework raises if this version is newer than its own, and the handler then reports it
    // before any start-up step runs.
    RuntimeSetBuildVersion(launcher::kFrameworkBuildVersion);
    if (ExceptionPending())
        goto handler;
    _EarlyStartup();
    if (ExceptionPending())
        goto handler;

    made = RuntimeCreateDelegate((RuntimeCode)Delegate_Invoke_Empty, (RuntimeCode)_LateStartup,
                                 nullptr, kLateStartupSignature, 0);
    if (ExceptionPending())
        goto handler;
    lateStartup = made;
    // The framework calls the wrapped late start-up routine during its initialisation, so the
    // delegate must stay alive until this call returns.
    _RunFrameworkInitialization((void *)RuntimeDelegateWrapped(lateStartup));
    if (ExceptionPending())
        goto handler;
    // The framework has run the late start-up hook: its delegate goes before
    // the event loop runs.
    made = lateStartup;
    lateStartup = nullptr;
    RuntimeUnlockObject(made);
    if (ExceptionPending())
        goto handler;

    _RuntimeRun();
    if (ExceptionPending())
        goto handler;
    return;

handler:
    // Exceptions end here: the framework reports them.
    caught = RuntimeTakeCurrentException();
    // Reporting may raise again, so that exception is taken aside first and the releases below run
    // before it is raised for the caller.
    _UnhandledException(caught);
    if (ExceptionPending())
        leftOver = RuntimeTakeCurrentException();
    // Only a delegate whose release was not reached is still held here; each variable is set to
    // nil once its reference is gone.
    RuntimeUnlockObject(exceptionHelper);
    RuntimeUnlockObject(lateStartup);
    RuntimeUnlockObject(caught);
    if (leftOver) {
        RuntimeReraiseException(leftOver);
        RuntimeUnlockObject(leftOver);
    }
}
