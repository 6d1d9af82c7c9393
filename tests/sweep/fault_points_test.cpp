// The sweep's cases come from each routine's table of fault points, so that
// listing them runs nothing: here the table is held against a recorded clean
// run. A routine that makes another call that can fail, drops one, or makes
// them in another order fails here, with the first difference named and the
// recorded fault points written as the table's lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sweep/sweep_cases.h"

namespace sweep {

// For the test's own messages.
void PrintTo(const SweptRoutine *routine, std::ostream *out)
{
    *out << routine->name;
}

namespace {

std::string TableLine(const FaultPoint &point)
{
    std::ostringstream out;
    out << "{" << point.call << ", \"" << point.name << "\", "
        << (point.returnsObject ? "true" : "false") << "},";
    return out.str();
}

// The calls of the log that can fail, as the table writes them.
std::vector<FaultPoint> RecordedFaultPoints(const std::vector<RecordedCall> &log)
{
    std::vector<FaultPoint> points;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].canFail)
            points.push_back({static_cast<int>(i), log[i].name.c_str(), log[i].returnsObject});
    return points;
}

bool Same(const FaultPoint &a, const FaultPoint &b)
{
    return a.call == b.call && std::string(a.name) == b.name &&
           a.returnsObject == b.returnsObject;
}

class FaultPoints : public ::testing::TestWithParam<const SweptRoutine *> {};

TEST_P(FaultPoints, AreThoseOfACleanRun)
{
    const SweptRoutine &routine = *GetParam();
    const std::vector<RecordedCall> &log = CleanLog(routine);
    const std::vector<FaultPoint> recorded = RecordedFaultPoints(log);
    const std::span<const FaultPoint> table = routine.faultPoints;

    std::string difference;
    for (size_t i = 0; difference.empty() && i < recorded.size() && i < table.size(); ++i) {
        if (!Same(recorded[i], table[i]))
            difference = "fault point " + std::to_string(i) + ": the table has " +
                         TableLine(table[i]) + " the run made " + TableLine(recorded[i]);
    }
    if (difference.empty() && recorded.size() > table.size())
        difference = "the run made more: first " + TableLine(recorded[table.size()]);
    if (difference.empty() && recorded.size() < table.size())
        difference = "the run made fewer: the table goes on with " + TableLine(table[recorded.size()]);

    std::ostringstream lines;
    for (const FaultPoint &point : recorded)
        lines << "\n    " << TableLine(point);
    EXPECT_EQ(difference, "") << "the recorded fault points of " << routine.name << ":"
                              << lines.str();
}

std::vector<const SweptRoutine *> AllRoutines()
{
    std::vector<const SweptRoutine *> all;
    for (const SweptRoutine &routine : Routines())
        all.push_back(&routine);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Routines, FaultPoints, ::testing::ValuesIn(AllRoutines()),
                         [](const ::testing::TestParamInfo<const SweptRoutine *> &info) {
                             return std::string(info.param->name);
                         });

} // namespace
} // namespace sweep
