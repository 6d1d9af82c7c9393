// Application's class table: a root class with 19 virtual operations, 24
// method records, 11 events, 34 properties, one class attribute and one
// interface record.
#include "application_fields.h"
#include "framework/introspection.h"
#include "notification_internal.h"

// Application.__ctbl: set once, before the table is filled.
static ClassTable *application_class = nullptr;

// CODE casts each function to RuntimeCode so that records of different signatures share one field
// type; INVOKER and SHARED_INVOKER paste the kind into a generic invoker's name, so INVOKER(Int64)
// names Introspection_Invoke_Int64 and SHARED_INVOKER(Boolean) names
// Introspection_InvokeShared_Boolean.
#define CODE(function) ((RuntimeCode)(function))
#define INVOKER(kind) CODE(Introspection_Invoke_##kind)
#define SHARED_INVOKER(kind) CODE(Introspection_InvokeShared_##kind)

// Entry i becomes cls->events[i], so this order must match the APPLICATION_EVENT_ constants that
// the operations pass to rt_raise_event.
static const char *const application_events[APPLICATION_EVENT_COUNT] = {
    "Activate",         "AppearanceChanged", "CancelClose", "Close",
    "Deactivate",       "EnableMenuItems",   "HandleAppleEvent", "NewDocument",
    "Open",             "OpenDocument",      "UnhandledException",
};

// One row per method: build_application_class fills the vtable from these rows, and fill_methods
// fills the method records from the same rows, so a function and its slot cannot drift apart.
typedef struct ApplicationMethod {
    const char *name;
    const char *signature;
    uint32_t flags;
    // The slot is read only when flags carry METHOD_VIRTUAL; the five private or shared rows hold
    // -1 and get no vtable entry.
    int32_t slot; // -1: not virtual
    RuntimeCode function;
    RuntimeCode invoker; // the generic invoker for the signature text
    // A non-null successor gives the method one Deprecated attribute whose value is this text;
    // nullptr gives it none.
    const char *deprecatedBy; // the successor, for a deprecated method
} ApplicationMethod;

// The private rows use METHOD_PRIVATE alone, so they carry neither flag combined here.
enum : uint32_t {
    VIRTUAL = METHOD_PUBLIC | METHOD_VIRTUAL,
    SHARED = METHOD_PUBLIC | METHOD_SHARED,
};

// In the order of their names compared in upper case, by character code.
static const ApplicationMethod application_methods[APPLICATION_METHOD_COUNT] = {
    {"AddTrayItem", "%b%o<TrayItem>", VIRTUAL, APPLICATION_SLOT_AddTrayItem,
     CODE(Application_AddTrayItem), INVOKER(TrayItemAsBoolean), nullptr},
    {"DoEvents", "%%i8", VIRTUAL, APPLICATION_SLOT_DoEvents,
     CODE(Application_DoEvents), INVOKER(Int64), nullptr},
    {"HideTooltip", "%%", VIRTUAL, APPLICATION_SLOT_HideTooltip,
     CODE(Application_HideTooltip), INVOKER(Empty), nullptr},
    {"NewDocument", "%%", VIRTUAL, APPLICATION_SLOT_NewDocument,
     CODE(Application_NewDocument), INVOKER(Empty), nullptr},
    {"OpenDocument", "%%o<FolderItem>", VIRTUAL, APPLICATION_SLOT_OpenDocument,
     CODE(Application_OpenDocument), INVOKER(FolderItem), nullptr},
    {"RefreshMenuBar", "%%", VIRTUAL, APPLICATION_SLOT_RefreshMenuBar,
     CODE(Application_RefreshMenuBar), INVOKER(Empty), nullptr},
    {"RemoveTrayItem", "%%o<TrayItem>", VIRTUAL, APPLICATION_SLOT_RemoveTrayItem,
     CODE(Application_RemoveTrayItem), INVOKER(TrayItem), nullptr},
    {"ShowTooltip", "%%si8i8b", VIRTUAL, APPLICATION_SLOT_ShowTooltip,
     CODE(Application_ShowTooltip), INVOKER(StringInt64Int64Boolean), nullptr},
    {"SleepCurrentThread", "%%i8", VIRTUAL, APPLICATION_SLOT_SleepCurrentThread,
     CODE(Application_SleepCurrentThread), INVOKER(Int64), "Thread.SleepCurrent"},
    {"Window", "%o<Window>%i8", VIRTUAL, APPLICATION_SLOT_Window,
     CODE(Application_Window), INVOKER(Int64AsWindow), nullptr},
    {"WindowCount", "%i8%", VIRTUAL, APPLICATION_SLOT_WindowCount,
     CODE(Application_WindowCount), INVOKER(AsInt64), nullptr},
    {"YieldToNextThread", "%%", VIRTUAL, APPLICATION_SLOT_YieldToNextThread,
     CODE(Application_YieldToNextThread), INVOKER(Empty), "Thread.YieldToNext"},
    {"_AddMenuHandler", "%%sp", VIRTUAL, APPLICATION_SLOT_AddMenuHandler,
     CODE(Application_AddMenuHandler), INVOKER(StringPtr), nullptr},
    {"_AddPollableObject", "%%o<_Pollable>", VIRTUAL, APPLICATION_SLOT_AddPollableObject,
     CODE(Application_AddPollableObject), INVOKER(Pollable), nullptr},
    {"_CallFunctionWithExceptionHandling", "%%p", METHOD_PRIVATE, -1,
     CODE(Application_CallFunctionWithExceptionHandling), INVOKER(Ptr), nullptr},
    {"_DependencyList", "%%", VIRTUAL, APPLICATION_SLOT_DependencyList,
     CODE(Application_DependencyList), INVOKER(Empty), nullptr},
    {"_DoSingleEvent", "%%b", VIRTUAL, APPLICATION_SLOT_DoSingleEvent,
     CODE(Application_DoSingleEvent), INVOKER(Boolean), nullptr},
    {"_MacOSNotificationReceived", "%%spp", METHOD_PRIVATE, -1,
     CODE(Application_MacOSNotificationReceived), INVOKER(StringPtrPtr), nullptr},
    {"_RemovePollableObject", "%%o<_Pollable>", VIRTUAL, APPLICATION_SLOT_RemovePollableObject,
     CODE(Application_RemovePollableObject), INVOKER(Pollable), nullptr},
    {"_SanityCheckWDDM", "%%", VIRTUAL, APPLICATION_SLOT_SanityCheckWDDM,
     CODE(Application_SanityCheckWDDM), INVOKER(Empty), nullptr},
    {"_SetSupportsHiDPI", "%%b", SHARED, -1,
     CODE(Application_SetSupportsHiDPI), SHARED_INVOKER(Boolean), nullptr},
    {"_x_SetVersionData", "%%i8i8i8i8i8sss", VIRTUAL, APPLICATION_SLOT_x_SetVersionData,
     CODE(Application_x_SetVersionData),
     INVOKER(Int64Int64Int64Int64Int64StringStringString), nullptr},
    {"__Exit", "%%", METHOD_PRIVATE, -1, CODE(Application_Exit), INVOKER(Empty), nullptr},
    {"__Init", "%%", METHOD_PRIVATE, -1, CODE(Application_Init), INVOKER(Empty), nullptr},
};

#undef CODE
#undef INVOKER
#undef SHARED_INVOKER

// Each record's invoker is the introspection's generic invoker for its
// signature text, from the shared family for a shared method (the table
// names it, so that start-up does not look it up by text).
static void fill_methods(ClassTable *cls)
{
    // Row i fills cls->methods[i], and its attribute table is placed by byte offset; for example,
    // row 2 is at 2 * sizeof(MethodRecord).
    for (uint32_t i = 0; i < APPLICATION_METHOD_COUNT; i++) {
        const ApplicationMethod *method = &application_methods[i];
        MethodRecord *record = &cls->methods[i];
        AttributeRecord *attributes = nullptr;

        record->name = method->name;
        record->signature = method->signature;
        record->function = method->function;
        record->invoker = method->invoker;
        // Non-virtual records leave the slot as rt_new_class created it.
        if (method->flags & METHOD_VIRTUAL)
            record->slot = method->slot;
        record->flags = method->flags;
        // Every method gets an attribute table, sized 1 or 0. Only SleepCurrentThread and
        // YieldToNextThread have a successor, so only those two get the Deprecated attribute.
        attributes = rt_allocate_attribute_table(cls->methods, i * (uint32_t)sizeof(MethodRecord),
                                                 method->deprecatedBy ? 1 : 0);
        if (method->deprecatedBy)
            attributes[0] = {"Deprecated", method->deprecatedBy, 1};
    }
}

// Both the initializer entry and rt_class_application call this function, and the guard below
// makes any call after the first do nothing.
static void build_application_class(void)
{
    ClassTable *cls = nullptr;

    // The stack check comes first, before the guard and any allocation.
    rt_stack_check();
    if (application_class)
        return;
    // The null first argument gives Application no superclass. Each count comes from the matching
    // constant, and the single class attribute is written at index 0 below.
    cls = rt_new_class(nullptr, APPLICATION_METHOD_COUNT, APPLICATION_INTERFACE_COUNT,
                       APPLICATION_EVENT_COUNT, 0, APPLICATION_PROPERTY_COUNT,
                       APPLICATION_ATTRIBUTE_COUNT);
    // The pointer is stored before the table is filled. A nested call that reaches
    // rt_class_application during the filling therefore returns this table instead of starting a
    // second build.
    application_class = cls;

    cls->name = "Application";
    cls->kindFlags = CLASS_KIND_CLASS;
    // This size makes room in each object for the ApplicationFields that RUNTIME_FIELDS reads.
    cls->instanceSize = sizeof(ApplicationFields);
    cls->headerWord3 = 0;
    // The runtime calls Application_Init on each new object and Application_Exit when the object
    // is finalised.
    cls->instanceInit = Application_Init;
    cls->instanceExit = Application_Exit;

    // Each virtual method's slot holds the function that its record names:
    // the one table gives both.
    cls->vtableCount = APPLICATION_VIRTUAL_COUNT;
    // The 19 rows flagged VIRTUAL each write their own slot; the 5 other rows are skipped.
    cls->vtable = rt_new_vtable(APPLICATION_VIRTUAL_COUNT);
    for (const ApplicationMethod &method : application_methods)
        if (method.flags & METHOD_VIRTUAL)
            cls->vtable[method.slot] = method.function;

    fill_methods(cls);
    for (uint32_t i = 0; i < APPLICATION_EVENT_COUNT; i++)
        cls->events[i].name = application_events[i];
    rt_application_fill_properties(cls);

    // This one class attribute marks Application itself as deprecated, naming DesktopApplication
    // as its successor.
    cls->attributes[0] = {"Deprecated", "DesktopApplication", 1};

    // Last, the interface record: Application carries the distributed-
    // notification interface "_MacOSDistributedNotifications.iNotify", whose
    // one method is Application._MacOSNotificationReceived. The notification
    // module fills cls->interfaces[0] here.
    Application_MacOSDistributedNotifications_iNotify_Lookup(&cls->interfaces[0]);
}

// Because of the guard, running this initializer and a lookup in either order builds only one
// table.
FRAMEWORK_INITIALIZER(application_ctblinit_entry, "Application.__ctblinit", build_application_class);

// The first caller builds the table and every later caller gets the cached pointer.
// rt_application_fields reaches the class this way for its type check.
ClassTable *rt_class_application(void)
{
    if (!application_class)
        build_application_class();
    return application_class;
}

extern "C" {

FRAMEWORK_API ClassTable *Application_Lookup(void)
{
    // The probe runs before the lookup, so it is recorded even on the call that builds the table.
    rt_probe("Application.__Lookup", 0, 1);
    return rt_class_application();
}

FRAMEWORK_API void Application_ctblinit(void)
{
    // Unlike Application_Lookup, this entry builds the table without returning it.
    rt_probe("Application.__ctblinit", 0, 0);
    build_application_class();
}

} // extern "C"
