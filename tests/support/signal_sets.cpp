/*
 * Converts signal number lists to bit masks and masks to readable names, reads masks from /proc
 * status text, and puts SIGPIPE back to its default. Signal n is bit n - 1.
 */
#include "support/signal_sets.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <cstdlib>
#include <sstream>

namespace testing_support {

SignalSet SetOf(const std::vector<int> &signals)
{
    SignalSet set = 0;
    for (int signal : signals)
        set |= 1ull << (signal - 1);
    return set;
}

std::string SignalNames(SignalSet set)
{
    std::string names;
    // Only signals 1 to 63 are named.
    for (int signal = 1; signal < 64; ++signal) {
        if (!((set >> (signal - 1)) & 1))
            continue;
        // The abbreviation has no "SIG" prefix; when it is null, the number is shown instead.
        const char *name = sigabbrev_np(signal);
        names += (names.empty() ? "" : " ") + (name ? std::string(name) : std::to_string(signal));
    }
    return "{" + names + "}";
}

SignalSet StatusSignalSet(const std::string &status, const std::string &field)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
    ADD_FAILURE() << "no " << field << " in\n" << status;
    return 0;
}

bool DefaultSigpipe()
{
    struct sigaction action = {};
    sigset_t pipeOnly;

    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // The mask is only changed after the disposition was set: a failed sigaction skips it.
    return sigaction(SIGPIPE, &action, nullptr) == 0 &&
           sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr) == 0;
}

} // namespace testing_support
