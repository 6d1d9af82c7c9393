/*
 * Lists the sweep's cases from the routine tables without running any routine, names each case for
 * test output, and records one clean-run log per routine. CleanLog runs a full LifeCycle only the
 * first time it is asked for a given routine.
 */
#include "sweep/sweep_cases.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace sweep {

const std::vector<RecordedCall> &CleanLog(const SweptRoutine &routine)
{
    // Keyed by the routine's entry in the static table, whose address stays the same for the whole
    // process.
    static std::map<const SweptRoutine *, std::vector<RecordedCall>> logs;
    auto found = logs.find(&routine);
    if (found != logs.end())
        return found->second;
    LifeCycle run(routine);
    run.Start(false);
    run.Run(-1, RUNTIME_PROBE_PASS);
    run.Finish();
    return logs[&routine] = run.log;
}

// From the routines' tables alone: listing the cases runs no routine.
std::vector<SweepCase> AllCases()
{
    std::vector<SweepCase> cases;
    for (const SweptRoutine &routine : Routines()) {
        // Each routine gives two cases, plus one per fault point, plus one more for each point
        // that returns an object; App_Constructor's two points give four cases.
        cases.push_back({&routine, Kind::CleanRun, -1, RUNTIME_PROBE_PASS, ""});
        cases.push_back({&routine, Kind::PendingOnEntry, -1, RUNTIME_PROBE_PASS, ""});
        for (const FaultPoint &point : routine.faultPoints) {
            cases.push_back({&routine, Kind::CallFails, point.call, RUNTIME_PROBE_RAISE, point.name});
            if (point.returnsObject)
                cases.push_back({&routine, Kind::CallFails, point.call, RUNTIME_PROBE_NIL, point.name});
        }
    }
    return cases;
}

std::string CaseName(const SweepCase &c)
{
    std::string name = c.routine->name;
    switch (c.kind) {
    case Kind::CleanRun:
        return name + "_clean_run";
    case Kind::PendingOnEntry:
        return name + "_pending_on_entry";
    case Kind::CallFails:
        break;
    }
    char number[16];
    // `%02d` pads to two digits: call 7 gives "_call_07_".
    std::snprintf(number, sizeof number, "_call_%02d_", c.call);
    name += number;
    // Test names take letters, digits and underscores: "Shell.__Lookup" is "Shell_Lookup".
    for (char ch : c.callName) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            name += ch;
        else if (name.back() != '_')
            name += '_';
    }
    // Makes sure exactly one underscore comes before the mode suffix.
    if (name.back() != '_')
        name += '_';
    return name + (c.mode == RUNTIME_PROBE_NIL ? "nil" : "raise");
}

void PrintTo(const SweepCase &c, std::ostream *out)
{
    *out << CaseName(c);
}

} // namespace sweep
