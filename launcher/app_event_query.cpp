// The event query: whether App implements a named event.
#include "launcher/app.h"
#include "launcher/constants.h"
#include "launcher/frame.h"

namespace App {

uint8_t IsEventImplemented(RuntimeObject *self, RuntimeString *eventName)
{
    uint8_t answer = 0;
    uint8_t handled = 0;
    RuntimeObject *exception = nullptr;

    RuntimeLockObject(self);
    RuntimeLockString(eventName);
    RuntimeStackCheck();
    if (launcher::ExceptionPending()) {
        exception = RuntimeTakeCurrentException();
        goto done;
    }
    // The answer is the runtime's, under the class name: the query decides nothing.
    handled = _RuntimeIsEventHandled(self, &launcher::kAppClassName, eventName, 1);
    if (launcher::ExceptionPending())
        exception = RuntimeTakeCurrentException();
    else
        answer = handled;

done:
    RuntimeUnlockObject(self);
    RuntimeUnlockString(eventName);
    // A release can run a finaliser that fails: the query then returns with
    // that exception pending, and an answer that comes with an exception is False.
    if (!exception && launcher::ExceptionPending())
        answer = 0;
    if (exception) {
        RuntimeReraiseException(exception);
        RuntimeUnlockObject(exception);
    }
    return answer;
}

} // namespace App
