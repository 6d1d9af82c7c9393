// App's method list: Application's 24 methods, which App inherits, sorted by
// their upper-cased names, then App's own three.
// The framework's introspection reads it; the launcher never does.
#include "framework/introspection.h"
#include "launcher/app.h"

namespace App {
namespace {

// One record of the list: {name, signature text, flags, slot, function,
// invoker}. The slot is written only for a virtual record.
//
// An inherited method's function and invoker are Application's own: they are
// taken from Application's record at the same place in its list (the same
// methods in the same order) rather than named here, which would cost the
// dynamic linker two symbol lookups per record at every start.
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
constexpr RuntimeCode kInherited = nullptr;

const MethodRow kMethods[kMethodCount] = {
    {"AddTrayItem", "%b%o<TrayItem>", kVirtual, APPLICATION_SLOT_AddTrayItem, kInherited, kInherited},
    {"DoEvents", "%%i8", kVirtual, APPLICATION_SLOT_DoEvents, kInherited, kInherited},
    {"HideTooltip", "%%", kVirtual, APPLICATION_SLOT_HideTooltip, kInherited, kInherited},
    {"NewDocument", "%%", kVirtual, APPLICATION_SLOT_NewDocument, kInherited, kInherited},
    {"OpenDocument", "%%o<FolderItem>", kVirtual, APPLICATION_SLOT_OpenDocument, kInherited, kInherited},
    {"RefreshMenuBar", "%%", kVirtual, APPLICATION_SLOT_RefreshMenuBar, kInherited, kInherited},
    {"RemoveTrayItem", "%%o<TrayItem>", kVirtual, APPLICATION_SLOT_RemoveTrayItem, kInherited, kInherited},
    {"ShowTooltip", "%%si8i8b", kVirtual, APPLICATION_SLOT_ShowTooltip, kInherited, kInherited},
    {"SleepCurrentThread", "%%i8", kVirtual, APPLICATION_SLOT_SleepCurrentThread, kInherited, kInherited},
    {"Window", "%o<Window>%i8", kVirtual, APPLICATION_SLOT_Window, kInherited, kInherited},
    {"WindowCount", "%i8%", kVirtual, APPLICATION_SLOT_WindowCount, kInherited, kInherited},
    {"YieldToNextThread", "%%", kVirtual, APPLICATION_SLOT_YieldToNextThread, kInherited, kInherited},
    {"_AddMenuHandler", "%%sp", kVirtual, APPLICATION_SLOT_AddMenuHandler, kInherited, kInherited},
    {"_AddPollableObject", "%%o<_Pollable>", kVirtual, APPLICATION_SLOT_AddPollableObject, kInherited, kInherited},
    {"_CallFunctionWithExceptionHandling", "%%p", kPrivate, kNoSlot, kInherited, kInherited},
    {"_DependencyList", "%%", kVirtual, APPLICATION_SLOT_DependencyList, kInherited, kInherited},
    {"_DoSingleEvent", "%%b", kVirtual, APPLICATION_SLOT_DoSingleEvent, kInherited, kInherited},
    {"_MacOSNotificationReceived", "%%spp", kPrivate, kNoSlot, kInherited, kInherited},
    {"_RemovePollableObject", "%%o<_Pollable>", kVirtual, APPLICATION_SLOT_RemovePollableObject, kInherited, kInherited},
    {"_SanityCheckWDDM", "%%", kVirtual, APPLICATION_SLOT_SanityCheckWDDM, kInherited, kInherited},
    // Called without an object: the shared family's invoker.
    {"_SetSupportsHiDPI", "%%b", kShared, kNoSlot, kInherited, kInherited},
    {"_x_SetVersionData", "%%i8i8i8i8i8sss", kVirtual, APPLICATION_SLOT_x_SetVersionData, kInherited,
     kInherited},
    {"__Exit", "%%", kPrivate, kNoSlot, kInherited, kInherited},
    {"__Init", "%%", kPrivate, kNoSlot, kInherited, kInherited},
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

// Record by record: each is complete before its attribute-table call, and
// the next one starts only after that call. None has an attribute.
void FillMethodList(ClassTable *cls)
{
    MethodRecord *methods = cls->methods;
    const MethodRecord *inherited = cls->superclass->methods;

    for (uint32_t i = 0; i < kMethodCount; i++) {
        const MethodRow &row = kMethods[i];
        MethodRecord *record = &methods[i];

        record->function = row.function ? row.function : inherited[i].function;
        record->name = row.name;
        record->signature = row.signature;
        record->invoker = row.invoker ? row.invoker : inherited[i].invoker;
        if (row.flags & METHOD_VIRTUAL)
            record->slot = row.slot;
        record->flags = row.flags;
        RuntimeAllocateAttributeTable(methods, i * static_cast<uint32_t>(sizeof(MethodRecord)), 0);
    }
}

} // namespace App
