// The cases of the fault sweep, derived from the fault points of each
// routine's table: a clean run, a run entered with an exception pending, and
// for every call that can fail a run with that call raising and, where it
// returns an object, a run with it returning nil.
#ifndef TESTS_SWEEP_SWEEP_CASES_H
#define TESTS_SWEEP_SWEEP_CASES_H

#include <ostream>
#include <string>
#include <vector>

#include "sweep/life_cycle.h"
#include "sweep/swept_routines.h"

namespace sweep {

enum class Kind { CleanRun, PendingOnEntry, CallFails };

struct SweepCase {
    const SweptRoutine *routine;
    Kind kind;
    int call = -1; // log index of the failing call
    RuntimeProbeMode mode = RUNTIME_PROBE_PASS;
    std::string callName;
};

// The calls of a clean run of `routine`, recorded once per process.
const std::vector<RecordedCall> &CleanLog(const SweptRoutine &routine);

std::vector<SweepCase> AllCases();

// "NewAppInstance_call_07_RuntimeNewObject_nil"
std::string CaseName(const SweepCase &c);

// For the test's own messages.
void PrintTo(const SweepCase &c, std::ostream *out);

} // namespace sweep

#endif
