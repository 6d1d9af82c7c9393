// Creating the application object.
#include <iterator>

#include "launcher/app.h"
#include "launcher/constants.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

class NewAppInstance : public RuntimeTest {};

TEST_F(NewAppInstance, CreatesTheApplicationObjectWithItsVersionData)
{
    const int64_t long_refs = RuntimeStringRefCount(&launcher::kLongVersion);
    const int64_t short_refs = RuntimeStringRefCount(&launcher::kShortVersion);

    Record(_NewAppInstance);
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);

    RuntimeObject *app = RuntimeApplicationObject();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->cls, App::ctbl);
    // Only the framework keeps it: the routine dropped every reference of its own.
    EXPECT_EQ(RuntimeObjectRefCount(app), 1);

    EXPECT_EQ(Application_MajorVersion(app), 2);
    EXPECT_EQ(Application_MinorVersion(app), 0);
    EXPECT_EQ(Application_BugVersion(app), 0);
    EXPECT_EQ(Application_NonReleaseVersion(app), 0);
    EXPECT_EQ(Application_StageCode(app), 3);
    RuntimeString *texts[] = {Application_LongVersion(app), Application_ShortVersion(app),
                              Application_PackageInfo(app)};
    EXPECT_EQ(texts[0], &launcher::kLongVersion);
    EXPECT_EQ(texts[1], &launcher::kShortVersion);
    EXPECT_EQ(texts[2], &launcher::kLongVersion);
    for (RuntimeString *text : texts)
        RuntimeUnlockString(text);
    EXPECT_STREQ(launcher::kShortVersion.bytes, "2.0.0");
    EXPECT_EQ(std::string(launcher::kLongVersion.bytes).rfind("2.0.0 ", 0), 0u);
    // The object holds the long text twice and the short one once.
    EXPECT_EQ(RuntimeStringRefCount(&launcher::kLongVersion), long_refs + 2);
    EXPECT_EQ(RuntimeStringRefCount(&launcher::kShortVersion), short_refs + 1);

    // Constructor, version data, start-up check, colour picker: in this order.
    const int set = FindCall("Application._x_SetVersionData");
    ASSERT_GE(set, 0);
    const RuntimeProbeCall *call = RuntimeProbeCallAt(static_cast<uint32_t>(set));
    // The package information is the long version text itself, a second time.
    const uintptr_t expected[] = {reinterpret_cast<uintptr_t>(app), 2, 0, 0, 0, 3,
                                  reinterpret_cast<uintptr_t>(&launcher::kLongVersion),
                                  reinterpret_cast<uintptr_t>(&launcher::kShortVersion),
                                  reinterpret_cast<uintptr_t>(&launcher::kLongVersion)};
    ASSERT_EQ(call->argCount, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(call->args[i], expected[i]) << "argument " << i;
    EXPECT_TRUE(CalledBefore("RuntimeNewObject", "Application._x_SetVersionData"));
    EXPECT_TRUE(CalledBefore("Application._x_SetVersionData", "Application._SanityCheckWDDM"));
    EXPECT_TRUE(CalledBefore("Application._SanityCheckWDDM", "DesktopColorPicker.Close"));
}

// What runs after a failure at a given call of _NewAppInstance.
struct FailureCase {
    const char *call;
    int nth;
    RuntimeProbeMode mode;
    const char *exception; // class of the exception pending afterwards
    bool object_created;
    bool versions_set;
    bool sanity_checked;
    bool picker_closed;
};

class NewAppInstanceFailure : public RuntimeTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NewAppInstanceFailure, SkipsTheRestAndPassesTheExceptionOn)
{
    const FailureCase &c = GetParam();
    const int64_t long_refs = RuntimeStringRefCount(&launcher::kLongVersion);

    Record(_NewAppInstance);
    const int at = FindCall(c.call, c.nth);
    ASSERT_GE(at, 0) << c.call;
    // Start again from a clean life cycle and fail that call.
    TearDown();
    SetUp();
    Record(_NewAppInstance, at, c.mode);

    RuntimeObject *injected = RuntimeProbeInjectedException();
    RuntimeObject *pending = RuntimeGetCurrentException();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(PendingClassName(), c.exception);
    if (c.mode == RUNTIME_PROBE_RAISE) {
        EXPECT_EQ(pending, injected);
    }

    EXPECT_EQ(FindCall("Application._x_SetVersionData") >= 0, c.versions_set);
    EXPECT_EQ(FindCall("Application._SanityCheckWDDM") >= 0, c.sanity_checked);
    EXPECT_EQ(FindCall("DesktopColorPicker.Close") >= 0, c.picker_closed);
    ClearException();

    // The routine drops its own reference whatever failed: an object that was
    // created is held by the framework alone.
    RuntimeObject *app = RuntimeApplicationObject();
    EXPECT_EQ(app != nullptr, c.object_created);
    if (app) {
        EXPECT_EQ(RuntimeObjectRefCount(app), 1);
    }
    if (!c.versions_set) {
        EXPECT_EQ(RuntimeStringRefCount(&launcher::kLongVersion), long_refs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachFailingCall, NewAppInstanceFailure,
    ::testing::Values(
        // An exception pending on entry shows at the first stack check.
        FailureCase{"RuntimeStackCheck", 0, RUNTIME_PROBE_RAISE, "RuntimeException", false, false, false, false},
        FailureCase{"RuntimeNewObject", 0, RUNTIME_PROBE_RAISE, "RuntimeException", false, false, false, false},
        FailureCase{"RuntimeNewObject", 0, RUNTIME_PROBE_NIL, "NilObjectException", false, false, false, false},
        // The constructor's own stack check: its failure comes back from the constructor.
        FailureCase{"RuntimeStackCheck", 1, RUNTIME_PROBE_RAISE, "RuntimeException", true, false, false, false},
        FailureCase{"Application._x_SetVersionData", 0, RUNTIME_PROBE_RAISE, "RuntimeException", true, true, false, false},
        FailureCase{"Application._SanityCheckWDDM", 0, RUNTIME_PROBE_RAISE, "RuntimeException", true, true, true, false},
        FailureCase{"DesktopColorPicker.Close", 0, RUNTIME_PROBE_RAISE, "RuntimeException", true, true, true, true}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
        const FailureCase &c = info.param;
        return FailureName(c.call, c.nth, c.mode);
    });

} // namespace
