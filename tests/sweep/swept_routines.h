// The program's routines that follow the routine frame, each with what it
// needs before it runs and the calls in it that can fail: the table that the
// fault sweep goes through. Nothing here runs a routine, so that listing the
// sweep's cases runs no code of the program.
#ifndef TESTS_SWEEP_SWEPT_ROUTINES_H
#define TESTS_SWEEP_SWEPT_ROUTINES_H

#include <cstdint>
#include <span>

#include "framework/runtime.h"

namespace sweep {

// What has to exist before a routine runs, beyond a started runtime whose
// initialisers have run.
enum class Needs {
    Nothing,
    AppObject,          // the App object, made by _NewAppInstance
    AppObjectAndPlugins // the App object, and the plug-in entries resolved
};

// What the harness hands a routine: the App object (nil when the routine
// needs none) and a text of the harness's own.
struct Arguments {
    RuntimeObject *app;
    RuntimeString *text;
};

// A call that can fail in a clean run of a routine: its index in the log of
// that run, its name as recorded, and whether it returns an object (and is
// then also made to return nil).
struct FaultPoint {
    int call;
    const char *name;
    bool returnsObject;
};

struct SweptRoutine {
    const char *name; // as test names show it
    Needs needs;
    // Runs the routine; its result as an integer, 0 for a routine without one.
    uintptr_t (*run)(const Arguments &arguments);
    // The routine ends exceptions in the framework's unhandled-exception
    // handling instead of passing them on: _Main.
    bool endsExceptions;
    // A call whose nil is not a failure for this routine: the routine goes
    // on without what it asked for (nullptr: none).
    const char *nilIsNoFailure;
    // Every call of a clean run that can fail, in the order of the log; a
    // test holds it against a recorded run.
    std::span<const FaultPoint> faultPoints;
};

std::span<const SweptRoutine> Routines();

} // namespace sweep

#endif
