/*
 * Call recording and fault injection, for tests.
 *
 * While a recording is on, every framework entry point that a program calls
 * appends a record of itself (name and arguments) to the log, in order.
 * A recorded call can be made to fail: the call that `RuntimeProbeInject`
 * names, counted from 0 in the log, then
 *   - RUNTIME_PROBE_RAISE: leaves the injected exception pending. A call that
 *     creates something creates nothing and returns nil; a release still
 *     releases (a finaliser may raise); any other call does nothing else.
 *   - RUNTIME_PROBE_NIL: a call that returns an object returns nil, creating
 *     nothing and raising nothing.
 * Calls that cannot fail (taking references, asking for, taking and raising
 * the pending exception) are recorded but never injected: `canFail` is 0.
 * The same runtime serves the product; with no recording on, each entry point
 * pays one test of a flag.
 */
#ifndef FRAMEWORK_PROBE_H
#define FRAMEWORK_PROBE_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every argument of every recorded call is kept: the most that an entry
 * point takes, Application._x_SetVersionData's nine. An entry point that
 * takes more does not compile until this grows. */
enum { RUNTIME_PROBE_MAX_ARGS = 9 };

typedef enum RuntimeProbeMode {
    RUNTIME_PROBE_PASS = 0,
    RUNTIME_PROBE_RAISE = 1,
    RUNTIME_PROBE_NIL = 2,
} RuntimeProbeMode;

typedef struct RuntimeProbeCall {
    const char *name;  /* as the system writes it: "RuntimeNewObject", "Quit", "Shell.Execute" */
    uintptr_t args[RUNTIME_PROBE_MAX_ARGS]; /* integers and pointers, as passed */
    uint32_t argCount;                      /* all of them: none is left out */
    uint8_t canFail;       /* the call may leave an exception pending */
    uint8_t returnsObject; /* the call returns an object or class table */
    uint8_t injected;      /* this call was made to fail */
} RuntimeProbeCall;

/* Clears the log and the injection and starts recording. */
FRAMEWORK_API void RuntimeProbeBegin(void);
/* Stops recording; the log stays readable until the next Begin. */
FRAMEWORK_API void RuntimeProbeEnd(void);
FRAMEWORK_API uint32_t RuntimeProbeCallCount(void);
FRAMEWORK_API const RuntimeProbeCall *RuntimeProbeCallAt(uint32_t index);
/* Makes the call with log index `index` fail as `mode` says. */
FRAMEWORK_API void RuntimeProbeInject(uint32_t index, RuntimeProbeMode mode);
/* The exception that the last RAISE injection left pending (borrowed; the
 * probe keeps it alive until the next Begin), or nil. */
FRAMEWORK_API RuntimeObject *RuntimeProbeInjectedException(void);

#ifdef __cplusplus
}
#endif

#endif
