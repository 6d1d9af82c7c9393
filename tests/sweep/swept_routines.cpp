#include "sweep/swept_routines.h"

#include "launcher/app.h"
#include "launcher/startup.h"

namespace sweep {

namespace {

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

uintptr_t IsEventImplemented(const Arguments &a)
{
    return App::IsEventImplemented(a.app, a.text);
}

// A routine added to the program is swept once it has a line here.
const SweptRoutine kRoutines[] = {
    // A delegate that comes back nil hands a null routine on, and start-up goes on.
    {"Main", Needs::Nothing, Free<_Main>, true, "RuntimeCreateDelegate"},
    {"EarlyStartup", Needs::Nothing, Free<_EarlyStartup>, false, nullptr},
    {"InitFileTypes", Needs::Nothing, Free<_InitFileTypes>, false, nullptr},
    {"ApplicationAddMenuHandlers", Needs::Nothing, Free<_ApplicationAddMenuHandlers>, false, nullptr},
    {"LateStartup", Needs::Nothing, Free<_LateStartup>, false, nullptr},
    {"NewAppInstance", Needs::Nothing, Free<_NewAppInstance>, false, nullptr},
    {"App_Constructor", Needs::AppObject, Constructor, false, nullptr},
    {"App_Event_Activate", Needs::AppObjectAndPlugins, EventActivate, false, nullptr},
    {"App_IsEventImplemented", Needs::AppObject, IsEventImplemented, false, nullptr},
};

} // namespace

std::span<const SweptRoutine> Routines()
{
    return kRoutines;
}

} // namespace sweep
