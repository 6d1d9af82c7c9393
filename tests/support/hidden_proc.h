// /proc hidden from a process about to exec: for the tests of a launcher that
// starts where /proc is not mounted.
#ifndef TESTS_SUPPORT_HIDDEN_PROC_H
#define TESTS_SUPPORT_HIDDEN_PROC_H

namespace testing_support {

// In a new process, before it execs: /proc hidden under an empty tmpfs, in a
// mount namespace of the process's own, so that nothing else loses it.
// Ends the process with 125 when it cannot.
void HideProc();

// Whether HideProc works here: it needs root and the right to make a mount
// namespace, which a container may withhold.
bool CanHideProc();

} // namespace testing_support

#endif
