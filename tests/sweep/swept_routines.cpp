/*
 * Fills the fixed table of swept routines that the sweep walks. Each entry gives a test name, what
 * must exist before the routine runs, and an adapter that calls the routine with the harness's
 * Arguments and returns its result as an integer. Each entry also points at the list of calls that
 * can fail in a clean run, given by log index. Routines() exposes the table as a span; nothing
 * here runs until LifeCycle::Run calls an entry's `run`.
 */
#include "sweep/swept_routines.h"

#include "launcher/app.h"
#include "launcher/startup.h"

namespace sweep {

namespace {

// Adapts a routine that takes no arguments and returns nothing: the Arguments are ignored and the
// result is 0.
template <void (*Routine)()> uintptr_t Free(const Arguments &)
{
    Routine();
    return 0;
}

uintptr_t Constructor(const Arguments &a)
{
    App::Constructor(a.app);
    return 0;
}

uintptr_t EventActivate(const Arguments &a)
{
    App::Event_Activate(a.app);
    return 0;
}

// This is the only adapter whose result is not a constant 0; it passes on both the App object and
// the harness's text.
uintptr_t IsEventImplemented(const Arguments &a)
{
    return App::IsEventImplemented(a.app, a.text);
}

// The calls that can fail in a clean run of each routine: {log index, name,
// returns an object}. Those of start-up come again inside _Main and
// _EarlyStartup, those of the handler inside _Main's event loop.
const FaultPoint kMainFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
    {2, "RuntimeCreateDelegate", true},
    {6, "RuntimeUnlockObject", false},
    {8, "RuntimeSetBuildVersion", false},
    {10, "RuntimeStackCheck", false},
    {12, "_RuntimeInitExternalClasses", false},
    {14, "_InitPluginEntrypoints", false},
    {16, "RuntimeStackCheck", false},
    {19, "RuntimeStackCheck", false},
    {22, "RuntimeNewObject", true},
    {25, "RuntimeStackCheck", false},
    {27, "RuntimeUnlockObject", false},
    {30, "RuntimeUnlockObject", false},
    {32, "Application._x_SetVersionData", false},
    {34, "Application._SanityCheckWDDM", false},
    {36, "DesktopColorPicker.Close", false},
    {38, "RuntimeUnlockObject", false},
    {40, "RuntimeStackCheck", false},
    {44, "RuntimeCreateDelegate", true},
    {46, "_RunFrameworkInitialization", false},
    {47, "RuntimeStackCheck", false},
    {50, "RuntimeUnlockObject", false},
    {52, "_RuntimeRun", false},
    {55, "RuntimeStackCheck", false},
    {57, "_RuntimeIsEventHandled", false},
    {59, "RuntimeUnlockObject", false},
    {63, "RuntimeStackCheck", false},
    {65, "Shell.__Lookup", true},
    {67, "RuntimeNewObject", true},
    {70, "RuntimeUnlockObject", false},
    {72, "Shell.Execute", false},
    {74, "Quit", false},
    {76, "RuntimeUnlockObject", false},
    {77, "RuntimeUnlockObject", false},
};
// These indices match kNewAppInstanceFaultPoints shifted by 9: RuntimeNewObject at 3 there is at
// 12 here. In Main, this whole table is shifted by 10, so RuntimeStackCheck at 0 is at 10 there.
const FaultPoint kEarlyStartupFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
    {2, "_RuntimeInitExternalClasses", false},
    {4, "_InitPluginEntrypoints", false},
    {6, "RuntimeStackCheck", false},
    {9, "RuntimeStackCheck", false},
    {12, "RuntimeNewObject", true},
    {15, "RuntimeStackCheck", false},
    {17, "RuntimeUnlockObject", false},
    {20, "RuntimeUnlockObject", false},
    {22, "Application._x_SetVersionData", false},
    {24, "Application._SanityCheckWDDM", false},
    {26, "DesktopColorPicker.Close", false},
    {28, "RuntimeUnlockObject", false},
    {30, "RuntimeStackCheck", false},
};
// Only the routine frame's stack check can fail in these three routines.
const FaultPoint kInitFileTypesFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
};
const FaultPoint kApplicationAddMenuHandlersFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
};
const FaultPoint kLateStartupFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
};
// Log indices skip calls that cannot fail; a test compares the table with the recorded clean log,
// so a change to the routine's calls must be reflected here.
const FaultPoint kNewAppInstanceFaultPoints[] = {
    {0, "RuntimeStackCheck", false},
    {3, "RuntimeNewObject", true},
    {6, "RuntimeStackCheck", false},
    {8, "RuntimeUnlockObject", false},
    {11, "RuntimeUnlockObject", false},
    {13, "Application._x_SetVersionData", false},
    {15, "Application._SanityCheckWDDM", false},
    {17, "DesktopColorPicker.Close", false},
    {19, "RuntimeUnlockObject", false},
};
const FaultPoint kAppConstructorFaultPoints[] = {
    {1, "RuntimeStackCheck", false},
    {3, "RuntimeUnlockObject", false},
};
// These points appear in Main's table shifted by 62 (Shell.__Lookup at 3 is at 65 there), and
// IsEventImplemented's points are shifted by 53 (_RuntimeIsEventHandled at 4 is at 57).
const FaultPoint kAppEventActivateFaultPoints[] = {
    {1, "RuntimeStackCheck", false},
    {3, "Shell.__Lookup", true},
    {5, "RuntimeNewObject", true},
    {8, "RuntimeUnlockObject", false},
    {10, "Shell.Execute", false},
    {12, "Quit", false},
    {14, "RuntimeUnlockObject", false},
    {15, "RuntimeUnlockObject", false},
};
const FaultPoint kAppIsEventImplementedFaultPoints[] = {
    {2, "RuntimeStackCheck", false},
    {4, "_RuntimeIsEventHandled", false},
    {6, "RuntimeUnlockObject", false},
};

// A routine added to the program is swept once it has a line here, with the
// table of its fault points.
const SweptRoutine kRoutines[] = {
    // A delegate that comes back nil hands a null routine on, and start-up goes on.
    {"Main", Needs::Nothing, Free<_Main>, true, "RuntimeCreateDelegate", kMainFaultPoints},
    {"EarlyStartup", Needs::Nothing, Free<_EarlyStartup>, false, nullptr, kEarlyStartupFaultPoints},
    {"InitFileTypes", Needs::Nothing, Free<_InitFileTypes>, false, nullptr, kInitFileTypesFaultPoints},
    {"ApplicationAddMenuHandlers", Needs::Nothing, Free<_ApplicationAddMenuHandlers>, false, nullptr, kApplicationAddMenuHandlersFaultPoints},
    {"LateStartup", Needs::Nothing, Free<_LateStartup>, false, nullptr, kLateStartupFaultPoints},
    {"NewAppInstance", Needs::Nothing, Free<_NewAppInstance>, false, nullptr, kNewAppInstanceFaultPoints},
    {"App_Constructor", Needs::AppObject, Constructor, false, nullptr, kAppConstructorFaultPoints},
    {"App_Event_Activate", Needs::AppObjectAndPlugins, EventActivate, false, nullptr, kAppEventActivateFaultPoints},
    {"App_IsEventImplemented", Needs::AppObject, IsEventImplemented, false, nullptr, kAppIsEventImplementedFaultPoints},
};

} // namespace

// The span views a static array, so its entries live for the whole process and their addresses are
// stable keys for CleanLog.
std::span<const SweptRoutine> Routines()
{
    return kRoutines;
}

} // namespace sweep
