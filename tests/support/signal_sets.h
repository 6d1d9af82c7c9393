// Signal sets as /proc/<pid>/status shows them (SigIgn, SigBlk, SigPnd):
// bit (signal - 1) of a number written in hexadecimal.
#ifndef TESTS_SUPPORT_SIGNAL_SETS_H
#define TESTS_SUPPORT_SIGNAL_SETS_H

#include <string>
#include <vector>

namespace testing_support {

using SignalSet = unsigned long long;

SignalSet SetOf(const std::vector<int> &signals);
// "{HUP INT}": a set that a failing test's message can show.
std::string SignalNames(SignalSet set);
// The set on the line `field` of a /proc status text; fails the test and
// gives 0 when there is no such line.
SignalSet StatusSignalSet(const std::string &status, const std::string &field);

// SIGPIPE at its default disposition and not blocked, as a shell leaves it
// for the programs it starts (a test runner may have it ignored); false when
// either cannot be set.
bool DefaultSigpipe();

} // namespace testing_support

#endif
