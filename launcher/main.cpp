// main: the process from start to end, in the order the runtime expects.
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
