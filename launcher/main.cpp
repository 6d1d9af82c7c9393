// The process entry: the whole life of the process, in the runtime's order.
#include "framework/runtime.h"
#include "launcher/startup.h"

int main()
{
    RuntimeInit();
    RuntimePerformInitializers();
    _Main();
    RuntimePerformFinalizers();
    return RuntimeExit();
}
