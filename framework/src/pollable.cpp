// The interface "_Pollable": objects that the event loop polls. A class
// carries it with an interface record whose one method is its Poll.
#include "internal.h"

// Nil until Pollable_ctblinit builds the class table; both the framework initializer and
// rt_class_pollable can call it, and the nil test there keeps the table built only once.
static ClassTable *pollable_class = nullptr;

static void Pollable_ctblinit(void)
{
    ClassTable *cls = nullptr;

    rt_stack_check();
    if (pollable_class)
        return;
    // The method table gets room for the one record that Poll fills below.
    cls = rt_new_class(nullptr, 1, 0, 0, 0, 0, 0);
    pollable_class = cls;
    cls->name = "_Pollable";
    cls->kindFlags = CLASS_KIND_INTERFACE;
    cls->methods[0].name = "Poll";
    cls->methods[0].signature = "%%";
    cls->methods[0].flags = METHOD_PUBLIC;
    rt_allocate_attribute_table(cls->methods, 0, 0);
}

FRAMEWORK_INITIALIZER(pollable_ctblinit_entry, "_Pollable.__ctblinit", Pollable_ctblinit);

ClassTable *rt_class_pollable(void)
{
    if (!pollable_class)
        Pollable_ctblinit();
    return pollable_class;
}

void rt_poll_object(RuntimeObject *object)
{
    const InterfaceRecord *record = nullptr;

    if (!object) {
        rt_raise_nil();
        return;
    }
    record = rt_find_interface(object->cls, rt_class_pollable());
    // A class that lists the interface but leaves its record empty is refused like one that lacks
    // it, so the call below never goes through a nil method.
    if (!record || record->methodCount < 1 || !record->methods || !record->methods[0]) {
        rt_raise_format(rt_class_runtime_exception(), "a %s cannot be polled",
                        object->cls->name ? object->cls->name : "?");
        return;
    }
    ((void (*)(RuntimeObject *))record->methods[0])(object);
}

extern "C" FRAMEWORK_API ClassTable *Pollable_Lookup(void)
{
    // The 0 marks this lookup as a call that cannot fail, so its probe result is not checked.
    rt_probe("_Pollable.__Lookup", 0, 1);
    return rt_class_pollable();
}
