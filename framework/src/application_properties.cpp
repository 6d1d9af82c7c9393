// Application's 34 properties: name, type code, getter and setter. Each reads
// or writes the application object's own state or the run's.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "application_fields.h"

// Like every getter here that reads a field, it returns 0 when rt_application_enter yields no
// fields; the text passed to that call is the property's qualified name.
static uint8_t AllowAutoQuit(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.AllowAutoQuit");
    return fields ? fields->allowAutoQuit : 0;
}

// Stores 1 for any nonzero value, so a value of 2 reads back as 1; nothing is stored when
// rt_application_enter yields no fields.
static void SetAllowAutoQuit(RuntimeObject *self, uint8_t value)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.AllowAutoQuit");
    if (fields)
        fields->allowAutoQuit = value != 0;
}

// Reads no field: the fields pointer only decides whether rt_application_supports_hidpi is called,
// and the table below gives this property no setter.
static uint8_t SupportsHiDPI(RuntimeObject *self)
{
    if (!rt_application_enter(self, "Application.SupportsHiDPI"))
        return 0;
    return rt_application_supports_hidpi();
}

static uint8_t SupportsDarkMode(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.SupportsDarkMode");
    return fields ? fields->supportsDarkMode : 0;
}

// The flag is kept as 0 or 1, as in SetAllowAutoQuit.
static void SetSupportsDarkMode(RuntimeObject *self, uint8_t value)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.SupportsDarkMode");
    if (fields)
        fields->supportsDarkMode = value != 0;
}

static uint8_t MenuBarVisible(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.MenuBarVisible");
    return fields ? fields->menuBarVisible : 0;
}

static void SetMenuBarVisible(RuntimeObject *self, uint8_t value)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.MenuBarVisible");
    if (fields)
        fields->menuBarVisible = value != 0;
}

// The cursor is locked before it is returned, so the caller receives a reference of its own;
// without fields, nil is passed to rt_lock_object and returned.
static RuntimeObject *MouseCursor(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.MouseCursor");
    RuntimeObject *cursor = fields ? fields->mouseCursor : nullptr;
    rt_lock_object(cursor);
    return cursor;
}

// The new cursor is locked before the old one is unlocked, so storing the cursor the field already
// holds never drops its last reference in between; the old cursor is released only after the field
// no longer points at it, and nil may be stored.
static void SetMouseCursor(RuntimeObject *self, RuntimeObject *cursor)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.MouseCursor");
    RuntimeObject *old = nullptr;
    if (!fields)
        return;
    old = fields->mouseCursor;
    rt_lock_object(cursor);
    fields->mouseCursor = cursor;
    rt_unlock_object(old);
}

static uint8_t IsActive(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.IsActive");
    return fields ? fields->isActive : 0;
}

static int64_t ActivationCount(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.ActivationCount");
    return fields ? fields->activationCount : 0;
}

// The result of rt_application_enter is not tested: the count is 0 whether or not fields are
// found.
static int64_t WindowCount(RuntimeObject *self)
{
    rt_application_enter(self, "Application.WindowCount");
    return 0; // no windows on this platform
}

static RuntimeString *ExecutableName(RuntimeObject *self)
{
    if (!rt_application_enter(self, "Application.ExecutableName"))
        return nullptr;
    // program_invocation_short_name is the GNU C library's name of the program without its
    // directory; it is handed to rt_new_cstring.
    return rt_new_cstring(program_invocation_short_name);
}

static RuntimeString *ExecutablePath(RuntimeObject *self)
{
    char path[PATH_MAX];
    ssize_t length = 0;

    if (!rt_application_enter(self, "Application.ExecutablePath"))
        return nullptr;
    // readlink writes no terminating NUL, so the returned length travels with the bytes; a result
    // equal to the buffer size may be a cut path and is raised as too long, e.g. were PATH_MAX
    // 4096, a return of 4096 fails and 4095 succeeds.
    length = readlink("/proc/self/exe", path, sizeof path);
    if (length < 0 || (size_t)length >= sizeof path) {
        rt_raise_format(rt_class_runtime_exception(),
                        "Application.ExecutablePath: cannot read /proc/self/exe: %s",
                        length < 0 ? strerror(errno) : "the path is too long");
        return nullptr;
    }
    // length is below sizeof path here, so the cast to uint32_t keeps every bit.
    return rt_new_string(path, (uint32_t)length);
}

static int64_t ProcessID(RuntimeObject *self)
{
    // getpid cannot fail; its value is widened to int64_t for the i8 property.
    return rt_application_enter(self, "Application.ProcessID") ? (int64_t)getpid() : 0;
}

static int64_t MenuHandlerCount(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.MenuHandlerCount");
    return fields ? fields->menuHandlerCount : 0;
}

static int64_t PollableCount(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.PollableCount");
    return fields ? fields->pollableCount : 0;
}

// As with WindowCount, the count is 0 whatever rt_application_enter returns.
static int64_t TrayItemCount(RuntimeObject *self)
{
    rt_application_enter(self, "Application.TrayItemCount");
    return 0; // no tray on this platform
}

static RuntimeString *TooltipText(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.TooltipText");
    RuntimeString *text = fields ? fields->tooltipText : nullptr;
    // As with MouseCursor, a reference is taken for the caller, nil text included.
    rt_lock_string(text);
    return text;
}

static uint8_t TooltipVisible(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.TooltipVisible");
    return fields ? fields->tooltipVisible : 0;
}

// This getter and ExitCode, BuildVersion and EventLoopRunning read the run's state rather than a
// field; the application object only decides whether it is read.
static uint8_t QuitRequested(RuntimeObject *self)
{
    return rt_application_enter(self, "Application.QuitRequested") ? rt_quit_requested() : 0;
}

static int64_t ExitCode(RuntimeObject *self)
{
    return rt_application_enter(self, "Application.ExitCode") ? rt_exit_status() : 0;
}

static double BuildVersion(RuntimeObject *self)
{
    return rt_application_enter(self, "Application.BuildVersion") ? rt_build_version() : 0;
}

static double FrameworkVersion(RuntimeObject *self)
{
    // Returns the constant FRAMEWORK_VERSION rather than anything stored on the object.
    return rt_application_enter(self, "Application.FrameworkVersion") ? FRAMEWORK_VERSION : 0;
}

static int64_t LaunchTime(RuntimeObject *self)
{
    ApplicationFields *fields = rt_application_enter(self, "Application.LaunchTime");
    return fields ? fields->launchTime : 0;
}

static uint8_t EventLoopRunning(RuntimeObject *self)
{
    return rt_application_enter(self, "Application.EventLoopRunning") ? rt_loop_running() : 0;
}

// Casts each getter or setter to RuntimeCode so routines of different signatures fit one field;
// the type code beside it records the real kind: i8 goes with int64_t getters, b with uint8_t, s
// with RuntimeString pointers, f8 with double and o<MouseCursor> with an object.
#define GET(function) ((RuntimeCode)(function))
// The first twelve records are the extern C version getters of application_version.cpp, in the
// order those are defined; a nullptr setter makes a property read-only, and only AllowAutoQuit,
// SupportsDarkMode, MenuBarVisible and MouseCursor have one.
static const PropertyRecord application_properties[APPLICATION_PROPERTY_COUNT] = {
    {"MajorVersion", "i8", GET(Application_MajorVersion), nullptr, METHOD_PUBLIC},
    {"MinorVersion", "i8", GET(Application_MinorVersion), nullptr, METHOD_PUBLIC},
    {"BugVersion", "i8", GET(Application_BugVersion), nullptr, METHOD_PUBLIC},
    {"NonReleaseVersion", "i8", GET(Application_NonReleaseVersion), nullptr, METHOD_PUBLIC},
    {"StageCode", "i8", GET(Application_StageCode), nullptr, METHOD_PUBLIC},
    {"RegionCode", "i8", GET(Application_RegionCode), nullptr, METHOD_PUBLIC},
    {"LongVersion", "s", GET(Application_LongVersion), nullptr, METHOD_PUBLIC},
    {"ShortVersion", "s", GET(Application_ShortVersion), nullptr, METHOD_PUBLIC},
    {"PackageInfo", "s", GET(Application_PackageInfo), nullptr, METHOD_PUBLIC},
    {"Version", "s", GET(Application_Version), nullptr, METHOD_PUBLIC},
    {"Copyright", "s", GET(Application_Copyright), nullptr, METHOD_PUBLIC},
    {"Description", "s", GET(Application_Description), nullptr, METHOD_PUBLIC},
    {"AllowAutoQuit", "b", GET(AllowAutoQuit), GET(SetAllowAutoQuit), METHOD_PUBLIC},
    {"SupportsHiDPI", "b", GET(SupportsHiDPI), nullptr, METHOD_PUBLIC},
    {"SupportsDarkMode", "b", GET(SupportsDarkMode), GET(SetSupportsDarkMode), METHOD_PUBLIC},
    {"MenuBarVisible", "b", GET(MenuBarVisible), GET(SetMenuBarVisible), METHOD_PUBLIC},
    {"MouseCursor", "o<MouseCursor>", GET(MouseCursor), GET(SetMouseCursor), METHOD_PUBLIC},
    {"IsActive", "b", GET(IsActive), nullptr, METHOD_PUBLIC},
    {"ActivationCount", "i8", GET(ActivationCount), nullptr, METHOD_PUBLIC},
    {"WindowCount", "i8", GET(WindowCount), nullptr, METHOD_PUBLIC},
    {"ExecutableName", "s", GET(ExecutableName), nullptr, METHOD_PUBLIC},
    {"ExecutablePath", "s", GET(ExecutablePath), nullptr, METHOD_PUBLIC},
    {"ProcessID", "i8", GET(ProcessID), nullptr, METHOD_PUBLIC},
    {"MenuHandlerCount", "i8", GET(MenuHandlerCount), nullptr, METHOD_PUBLIC},
    {"PollableCount", "i8", GET(PollableCount), nullptr, METHOD_PUBLIC},
    {"TrayItemCount", "i8", GET(TrayItemCount), nullptr, METHOD_PUBLIC},
    {"TooltipText", "s", GET(TooltipText), nullptr, METHOD_PUBLIC},
    {"TooltipVisible", "b", GET(TooltipVisible), nullptr, METHOD_PUBLIC},
    {"QuitRequested", "b", GET(QuitRequested), nullptr, METHOD_PUBLIC},
    {"ExitCode", "i8", GET(ExitCode), nullptr, METHOD_PUBLIC},
    {"BuildVersion", "f8", GET(BuildVersion), nullptr, METHOD_PUBLIC},
    {"FrameworkVersion", "f8", GET(FrameworkVersion), nullptr, METHOD_PUBLIC},
    {"LaunchTime", "i8", GET(LaunchTime), nullptr, METHOD_PUBLIC},
    {"EventLoopRunning", "b", GET(EventLoopRunning), nullptr, METHOD_PUBLIC},
};
#undef GET

void rt_application_fill_properties(ClassTable *cls)
{
    // Copies every record over cls->properties, so cls must have been made with room for at least
    // APPLICATION_PROPERTY_COUNT property records; records that rt_new_class copied from a
    // superclass at these indexes are overwritten.
    memcpy(cls->properties, application_properties, sizeof application_properties);
}
