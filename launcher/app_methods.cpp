// App's method list: the 24 methods that App inherits from Application, in
// the order of their names compared in upper case, then App's own three.
// The framework's introspection reads it; the launcher never does.
#include "framework/introspection.h"
#include "launcher/app.h"

namespace App {
namespace {

// One record of the list: {name, signature text, flags, slot, function,
// invoker}. The slot is written only for a virtual record.
struct MethodRow {
    const char *name;
    const char *signature;
    uint32_t flags;
    int32_t slot;
    RuntimeCode function;
    RuntimeCode invoker;
};

constexpr uint32_t kVirtual = METHOD_PUBLIC | METHOD_VIRTUAL; // 257
constexpr uint32_t kPrivate = METHOD_PRIVATE;                 // 64
constexpr uint32_t kShared = METHOD_PUBLIC | METHOD_SHARED;   // 3
constexpr int32_t kNoSlot = -1;

#define CODE(function) ((RuntimeCode)(function))

const MethodRow kMethods[kMethodCount] = {
    {"AddTrayItem", "%b%o<TrayItem>", kVirtual, APPLICATION_SLOT_AddTrayItem,
     CODE(Application_AddTrayItem), CODE(Introspection_Invoke_TrayItemAsBoolean)},
    {"DoEvents", "%%i8", kVirtual, APPLICATION_SLOT_DoEvents, CODE(Application_DoEvents),
     CODE(Introspection_Invoke_Int64)},
    {"HideTooltip", "%%", kVirtual, APPLICATION_SLOT_HideTooltip, CODE(Application_HideTooltip),
     CODE(Introspection_Invoke_Empty)},
    {"NewDocument", "%%", kVirtual, APPLICATION_SLOT_NewDocument, CODE(Application_NewDocument),
     CODE(Introspection_Invoke_Empty)},
    {"OpenDocument", "%%o<FolderItem>", kVirtual, APPLICATION_SLOT_OpenDocument,
     CODE(Application_OpenDocument), CODE(Introspection_Invoke_FolderItem)},
    {"RefreshMenuBar", "%%", kVirtual, APPLICATION_SLOT_RefreshMenuBar,
     CODE(Application_RefreshMenuBar), CODE(Introspection_Invoke_Empty)},
    {"RemoveTrayItem", "%%o<TrayItem>", kVirtual, APPLICATION_SLOT_RemoveTrayItem,
     CODE(Application_RemoveTrayItem), CODE(Introspection_Invoke_TrayItem)},
    {"ShowTooltip", "%%si8i8b", kVirtual, APPLICATION_SLOT_ShowTooltip,
     CODE(Application_ShowTooltip), CODE(Introspection_Invoke_StringInt64Int64Boolean)},
    {"SleepCurrentThread", "%%i8", kVirtual, APPLICATION_SLOT_SleepCurrentThread,
     CODE(Application_SleepCurrentThread), CODE(Introspection_Invoke_Int64)},
    {"Window", "%o<Window>%i8", kVirtual, APPLICATION_SLOT_Window, CODE(Application_Window),
     CODE(Introspection_Invoke_Int64AsWindow)},
    {"WindowCount", "%i8%", kVirtual, APPLICATION_SLOT_WindowCount, CODE(Application_WindowCount),
     CODE(Introspection_Invoke_AsInt64)},
    {"YieldToNextThread", "%%", kVirtual, APPLICATION_SLOT_YieldToNextThread,
     CODE(Application_YieldToNextThread), CODE(Introspection_Invoke_Empty)},
    {"_AddMenuHandler", "%%sp", kVirtual, APPLICATION_SLOT_AddMenuHandler,
     CODE(Application_AddMenuHandler), CODE(Introspection_Invoke_StringPtr)},
    {"_AddPollableObject", "%%o<_Pollable>", kVirtual, APPLICATION_SLOT_AddPollableObject,
     CODE(Application_AddPollableObject), CODE(Introspection_Invoke_Pollable)},
    {"_CallFunctionWithExceptionHandling", "%%p", kPrivate, kNoSlot,
     CODE(Application_CallFunctionWithExceptionHandling), CODE(Introspection_Invoke_Ptr)},
    {"_DependencyList", "%%", kVirtual, APPLICATION_SLOT_DependencyList,
     CODE(Application_DependencyList), CODE(Introspection_Invoke_Empty)},
    {"_DoSingleEvent", "%%b", kVirtual, APPLICATION_SLOT_DoSingleEvent,
     CODE(Application_DoSingleEvent), CODE(Introspection_Invoke_Boolean)},
    {"_MacOSNotificationReceived", "%%spp", kPrivate, kNoSlot,
     CODE(Application_MacOSNotificationReceived), CODE(Introspection_Invoke_StringPtrPtr)},
    {"_RemovePollableObject", "%%o<_Pollable>", kVirtual, APPLICATION_SLOT_RemovePollableObject,
     CODE(Application_RemovePollableObject), CODE(Introspection_Invoke_Pollable)},
    {"_SanityCheckWDDM", "%%", kVirtual, APPLICATION_SLOT_SanityCheckWDDM,
     CODE(Application_SanityCheckWDDM), CODE(Introspection_Invoke_Empty)},
    // Called without an object: the shared family's invoker.
    {"_SetSupportsHiDPI", "%%b", kShared, kNoSlot, CODE(Application_SetSupportsHiDPI),
     CODE(Introspection_InvokeShared_Boolean)},
    {"_x_SetVersionData", "%%i8i8i8i8i8sss", kVirtual, APPLICATION_SLOT_x_SetVersionData,
     CODE(Application_x_SetVersionData),
     CODE(Introspection_Invoke_Int64Int64Int64Int64Int64StringStringString)},
    {"__Exit", "%%", kPrivate, kNoSlot, CODE(Application_Exit), CODE(Introspection_Invoke_Empty)},
    {"__Init", "%%", kPrivate, kNoSlot, CODE(Application_Init), CODE(Introspection_Invoke_Empty)},
    // App's own, in this order although "Constructor" sorts first.
    {"Event_Activate", "%%", kVirtual, kSlotEvent_Activate, CODE(Event_Activate),
     CODE(Introspection_Invoke_Empty)},
    {"IsEventImplemented", "%b%s", kPrivate, kNoSlot, CODE(IsEventImplemented),
     CODE(Introspection_Invoke_StringAsBoolean)},
    {"Constructor", "%%", kVirtual, kSlotConstructor, CODE(Constructor),
     CODE(Introspection_Invoke_Empty)},
};

#undef CODE

} // namespace

// Each record is written whole before its attribute-table call, and that
// call is made before the next record is begun. No record has an attribute.
void FillMethodList(ClassTable *cls)
{
    MethodRecord *methods = cls->methods;

    for (uint32_t i = 0; i < kMethodCount; i++) {
        const MethodRow &row = kMethods[i];
        MethodRecord *record = &methods[i];

        record->function = row.function;
        record->name = row.name;
        record->signature = row.signature;
        record->invoker = row.invoker;
        if (row.flags & METHOD_VIRTUAL)
            record->slot = row.slot;
        record->flags = row.flags;
        RuntimeAllocateAttributeTable(methods, i * static_cast<uint32_t>(sizeof(MethodRecord)), 0);
    }
}

} // namespace App
