// App's class table as the runtime holds it.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/app.h"
#include "launcher/constants.h"
#include "support/runtime_fixture.h"

namespace {

using testing_support::RuntimeTest;

class AppClassTable : public RuntimeTest {};

TEST_F(AppClassTable, HeaderAndCountsDescribeASubclassOfApplication)
{
    ClassTable *app = App::Lookup();
    ClassTable *application = Application_Lookup();
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app->name, "App");
    // The superclass is Application's table itself, compared by pointer.
    EXPECT_EQ(app->superclass, application);
    EXPECT_EQ(app->kindFlags, 2u);
    // Equal instance sizes mean App adds no instance data of its own.
    EXPECT_EQ(app->instanceSize, application->instanceSize);
    EXPECT_EQ(app->headerWord3, 0u);
    EXPECT_EQ(app->instanceInit, nullptr);
    EXPECT_EQ(app->instanceExit, nullptr);
    EXPECT_EQ(app->methodCount, 27u);
    EXPECT_EQ(app->interfaceCount, 1u);
    EXPECT_EQ(app->eventCount, 11u);
    EXPECT_EQ(app->extraCount, 0u);
    EXPECT_EQ(app->propertyCount, 34u);
    // attributeCount is compared as a signed int, unlike the unsigned counts above.
    EXPECT_EQ(app->attributeCount, 1);
    // The runtime's name registry returns the same table pointer as App::Lookup.
    EXPECT_EQ(RuntimeLookupClass("App"), app);
}

TEST_F(AppClassTable, VirtualTableRepeatsApplicationsThenAddsTwo)
{
    ClassTable *app = App::Lookup();
    ClassTable *application = Application_Lookup();
    ASSERT_EQ(app->vtableCount, 21u);
    ASSERT_EQ(application->vtableCount, 19u);
    // Slots 0 to 18 must hold identical pointers, so App replaces none of Application's entries
    // and only appends slots 19 and 20.
    for (uint32_t slot = 0; slot < 19; ++slot)
        EXPECT_EQ(app->vtable[slot], application->vtable[slot]) << "slot " << slot;
    EXPECT_EQ(app->vtable[19], (RuntimeCode)App::Event_Activate);
    EXPECT_EQ(app->vtable[20], (RuntimeCode)App::Constructor);
}

TEST_F(AppClassTable, OnlyActivateHasAHandlerAndIndexesMatchApplication)
{
    ClassTable *app = App::Lookup();
    ClassTable *application = Application_Lookup();
    static const char *const kEvents[] = {
        "Activate",        "AppearanceChanged", "CancelClose",  "Close",
        "Deactivate",      "EnableMenuItems",   "HandleAppleEvent", "NewDocument",
        "Open",            "OpenDocument",      "UnhandledException"};
    // Names are checked in both tables, so index i denotes the same event in App and in
    // Application.
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_STREQ(app->events[i].name, kEvents[i]) << i;
        EXPECT_STREQ(application->events[i].name, kEvents[i]) << i;
        EXPECT_EQ(app->events[i].boundDelegate, nullptr) << i;
        // Only index 0, Activate, has a handler: the same Event_Activate that fills vtable slot
        // 19.
        if (i == 0)
            EXPECT_EQ(app->events[i].handler, (RuntimeCode)App::Event_Activate);
        else
            EXPECT_EQ(app->events[i].handler, nullptr) << kEvents[i];
    }
}

TEST_F(AppClassTable, BuilderRunsOnceAndLookupAlwaysReturnsTheSameTable)
{
    ClassTable *first = App::Lookup();
    RuntimeCode *vtable = first->vtable;
    // Running the builder again after a lookup leaves both the table pointer and its vtable
    // pointer unchanged.
    App::ctblinit();
    EXPECT_EQ(App::Lookup(), first);
    EXPECT_EQ(first->vtable, vtable);
}

// Run in a process of its own, where no class table exists yet: the
// program's initialiser table builds App's, and the first lookup after it
// finds that table and builds nothing.
void StartTheRuntimeAndExit()
{
    // absent is taken before RuntimeInit: the child must begin with neither the static pointer nor
    // a registry entry.
    const bool absent = App::ctbl == nullptr && RuntimeLookupClass("App") == nullptr;
    RuntimeInit();
    RuntimeProbeBegin();
    RuntimePerformInitializers();
    RuntimeProbeEnd();
    ClassTable *built = App::ctbl;
    // App's RuntimeNewClass call: Application's subclass with 27 methods.
    bool madeApp = false;
    // madeApp becomes true on any logged RuntimeNewClass call whose first two arguments are App's
    // superclass and App::kMethodCount; testing built first keeps a null table from being
    // dereferenced.
    for (uint32_t i = 0; built && i < RuntimeProbeCallCount(); ++i) {
        const RuntimeProbeCall *call = RuntimeProbeCallAt(i);
        madeApp = madeApp || (std::strcmp(call->name, "RuntimeNewClass") == 0 &&
                              call->args[0] == reinterpret_cast<uintptr_t>(built->superclass) &&
                              call->args[1] == App::kMethodCount);
    }
    // The initialisers must also have registered the built table under the name App.
    const bool byInitialisers = madeApp && RuntimeLookupClass("App") == built;

    RuntimeProbeBegin();
    ClassTable *found = App::Lookup();
    RuntimeProbeEnd();
    // A lookup that logs zero calls shows it reused the existing table.
    const bool lookupBuiltNothing = found == built && RuntimeProbeCallCount() == 0;

    std::fprintf(stderr, "absent before: %d, built by the initialisers: %d, "
                         "lookup built nothing: %d\n",
                 absent, byInitialisers, lookupBuiltNothing);
    // _exit ends the child without running atexit handlers or static destructors; status 0 only if
    // all three checks held.
    _exit(absent && byInitialisers && lookupBuiltNothing ? 0 : 1);
}

TEST(AppClassTableAtStart, TheInitialiserTableBuildsItBeforeAnyLookup)
{
    // The threadsafe style re-runs the test binary for the child, so the child starts with no
    // class tables built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartTheRuntimeAndExit(), ::testing::ExitedWithCode(0),
                "absent before: 1, built by the initialisers: 1, lookup built nothing: 1");
}

} // namespace
