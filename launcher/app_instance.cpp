// Creating the application object and handing it its version data.
#include "launcher/app.h"
#include "launcher/constants.h"
#include "launcher/frame.h"

using launcher::ExceptionPending;
using launcher::VirtualSlot;

namespace App {

void Constructor(RuntimeObject *self)
{
    RuntimeObject *exception = nullptr;

    RuntimeLockObject(self);
    RuntimeStackCheck();
    if (ExceptionPending())
        exception = RuntimeTakeCurrentException();
    RuntimeUnlockObject(self);
    if (exception) {
        RuntimeReraiseException(exception);
        RuntimeUnlockObject(exception);
    }
}

} // namespace App

typedef void (*ConstructorFunction)(RuntimeObject *);
typedef void (*SetVersionDataFunction)(RuntimeObject *, int64_t, int64_t, int64_t, int64_t,
                                       int64_t, RuntimeString *, RuntimeString *,
                                       RuntimeString *);
typedef void (*SanityCheckFunction)(RuntimeObject *);

void _NewAppInstance()
{
    // Only one of these holds a reference to the object at any moment:
    // `created` until the constructor has run, then `app`.
    RuntimeObject *created = nullptr;
    RuntimeObject *app = nullptr;
    RuntimeObject *made = nullptr;
    RuntimeObject *exception = nullptr;
    ClassTable *cls = nullptr;

    RuntimeStackCheck();
    if (ExceptionPending())
        goto failure;
    cls = App::Lookup();
    if (ExceptionPending())
        goto failure;
    made = RuntimeNewObject(cls);
    if (ExceptionPending())
        goto failure;
    created = made;

    // A creation that came back empty must not reach the constructor.
    if (!created) {
        RaiseNilObjectException();
        goto failure;
    }
    VirtualSlot<ConstructorFunction>(created, App::kSlotConstructor)(created);
    if (ExceptionPending())
        goto failure;

    // Into the variable: its own reference first, then the creation one goes.
    RuntimeLockObject(created);
    app = created;
    made = created;
    created = nullptr;
    RuntimeUnlockObject(made);
    if (ExceptionPending())
        goto failure;

    if (!app) {
        RaiseNilObjectException();
        goto failure;
    }
    VirtualSlot<SetVersionDataFunction>(app, APPLICATION_SLOT_x_SetVersionData)(
        app, launcher::kMajorVersion, launcher::kMinorVersion, launcher::kBugVersion,
        launcher::kNonReleaseVersion, launcher::kStageCode, &launcher::kLongVersion,
        &launcher::kShortVersion, &launcher::kLongVersion);
    if (ExceptionPending())
        goto failure;

    if (!app) {
        RaiseNilObjectException();
        goto failure;
    }
    VirtualSlot<SanityCheckFunction>(app, APPLICATION_SLOT_SanityCheckWDDM)(app);
    if (ExceptionPending())
        goto failure;

    DesktopColorPicker_Close();
    if (ExceptionPending())
        goto failure;

    RuntimeUnlockObject(app);
    return;

failure:
    exception = RuntimeTakeCurrentException();
    RuntimeUnlockObject(created);
    RuntimeUnlockObject(app);
    RuntimeReraiseException(exception);
    RuntimeUnlockObject(exception);
}
