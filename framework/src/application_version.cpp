// Application's version data: stored once by _x_SetVersionData at start-up
// and read back through the version properties.
#include "application_fields.h"

// Takes a reference on the new text before releasing the old one, so that
// storing the text a field already holds keeps it alive.
static void store_text(RuntimeString **field, RuntimeString *text)
{
    RuntimeString *old = *field;
    rt_lock_string(text);
    *field = text;
    rt_unlock_string(old);
}

// Takes a reference for the caller before the stored text is returned; the field keeps its own.
static RuntimeString *text_result(RuntimeString *text)
{
    rt_lock_string(text);
    return text;
}

extern "C" {

// The probe gate comes first; self and the three texts are then locked so they stay alive while
// the fields are written, and every lock is undone afterwards. Of the fields the version getters
// read, regionCode is not written here.
FRAMEWORK_API void Application_x_SetVersionData(RuntimeObject *self, int64_t majorVersion,
                                                int64_t minorVersion, int64_t bugVersion,
                                                int64_t nonReleaseVersion, int64_t stageCode,
                                                RuntimeString *longVersion,
                                                RuntimeString *shortVersion,
                                                RuntimeString *packageInfo)
{
    ApplicationFields *fields = nullptr;

    if (rt_probe("Application._x_SetVersionData", 1, 0, self, majorVersion, minorVersion,
                 bugVersion, nonReleaseVersion, stageCode, longVersion, shortVersion,
                 packageInfo) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_string(longVersion);
    rt_lock_string(shortVersion);
    rt_lock_string(packageInfo);
    // Without fields nothing is written, and the four locked values go to rt_leave in place of the
    // four unlocks below.
    fields = rt_application_enter(self, "Application._x_SetVersionData");
    if (!fields)
        goto failure;
    fields->majorVersion = majorVersion;
    fields->minorVersion = minorVersion;
    fields->bugVersion = bugVersion;
    fields->nonReleaseVersion = nonReleaseVersion;
    fields->stageCode = stageCode;
    // store_text takes the field's own reference, apart from the temporary lock taken above, so
    // the unlocks that follow leave each stored text alive.
    store_text(&fields->longVersion, longVersion);
    store_text(&fields->shortVersion, shortVersion);
    store_text(&fields->packageInfo, packageInfo);
    rt_unlock_object(self);
    rt_unlock_string(longVersion);
    rt_unlock_string(shortVersion);
    rt_unlock_string(packageInfo);
    return;

failure:
    rt_leave(self, longVersion, shortVersion, packageInfo);
}

// Each expansion defines an extern C getter Application_<Name>, which returns 0 when the probe
// does not pass or no fields are found; e.g. APPLICATION_INTEGER_PROPERTY(MajorVersion,
// majorVersion) defines Application_MajorVersion, which reads fields->majorVersion.
#define APPLICATION_INTEGER_PROPERTY(Name, field)                                  \
    FRAMEWORK_API int64_t Application_##Name(RuntimeObject *self)                  \
    {                                                                              \
        ApplicationFields *fields = nullptr;                                       \
        if (rt_probe("Application." #Name, 1, 0, self) != RUNTIME_PROBE_PASS)      \
            return 0;                                                              \
        fields = rt_application_enter(self, "Application." #Name);                 \
        return fields ? fields->field : 0;                                         \
    }

// Like the integer form, but rt_probe gets 1 as its third argument and the text goes through
// text_result, so the caller holds a reference; nil comes back when the probe does not pass or no
// fields are found.
#define APPLICATION_TEXT_PROPERTY(Name, field)                                     \
    FRAMEWORK_API RuntimeString *Application_##Name(RuntimeObject *self)           \
    {                                                                              \
        ApplicationFields *fields = nullptr;                                       \
        if (rt_probe("Application." #Name, 1, 1, self) != RUNTIME_PROBE_PASS)      \
            return nullptr;                                                        \
        fields = rt_application_enter(self, "Application." #Name);                 \
        return fields ? text_result(fields->field) : nullptr;                      \
    }

// These twelve getters are the first twelve records of application_properties, in the same order.
APPLICATION_INTEGER_PROPERTY(MajorVersion, majorVersion)
APPLICATION_INTEGER_PROPERTY(MinorVersion, minorVersion)
APPLICATION_INTEGER_PROPERTY(BugVersion, bugVersion)
APPLICATION_INTEGER_PROPERTY(NonReleaseVersion, nonReleaseVersion)
APPLICATION_INTEGER_PROPERTY(StageCode, stageCode)
APPLICATION_INTEGER_PROPERTY(RegionCode, regionCode)
APPLICATION_TEXT_PROPERTY(LongVersion, longVersion)
APPLICATION_TEXT_PROPERTY(ShortVersion, shortVersion)
APPLICATION_TEXT_PROPERTY(PackageInfo, packageInfo)
// The older names of three of them.
APPLICATION_TEXT_PROPERTY(Version, shortVersion)
APPLICATION_TEXT_PROPERTY(Copyright, longVersion)
APPLICATION_TEXT_PROPERTY(Description, packageInfo)

} // extern "C"
