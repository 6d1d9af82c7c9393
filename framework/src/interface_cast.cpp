// Casts to interfaces and classes, and the lookup of an object's method table
// for an interface. A failed cast is an IllegalCastException, never a wrong
// table.
#include "notification_internal.h"

static ClassTable *illegal_cast_exception_class = nullptr;

static const char *class_name(const ClassTable *cls)
{
    return cls && cls->name ? cls->name : "?";
}

static void IllegalCastException_ctblinit(void)
{
    rt_stack_check();
    rt_build_exception_subclass(&illegal_cast_exception_class, "IllegalCastException");
}

FRAMEWORK_INITIALIZER(illegal_cast_exception_entry, "IllegalCastException.__ctblinit",
                      IllegalCastException_ctblinit);

ClassTable *rt_class_illegal_cast_exception(void)
{
    if (!illegal_cast_exception_class)
        IllegalCastException_ctblinit();
    return illegal_cast_exception_class;
}

static uint8_t carries(const RuntimeObject *object, const ClassTable *target)
{
    if (target->kindFlags == CLASS_KIND_INTERFACE)
        return rt_find_interface(object->cls, target) != nullptr;
    return rt_is_a(object, target);
}

RuntimeObject *rt_check_cast(RuntimeObject *object, ClassTable *target)
{
    if (!target) {
        rt_raise_nil();
        return nullptr;
    }
    if (!object || carries(object, target))
        return object;
    rt_raise_format(rt_class_illegal_cast_exception(), "a %s cannot be cast to %s",
                    class_name(object->cls), class_name(target));
    return nullptr;
}

// The record is searched from the object's class up through its
// superclasses: a subclass repeats its superclass's records, so its own
// record is found first; the search upwards serves a class whose builder
// left the record out.
RuntimeCode *rt_interface_vtable(RuntimeObject *object, ClassTable *interfaceClass)
{
    const InterfaceRecord *record = nullptr;

    if (!object || !interfaceClass) {
        rt_raise_nil();
        return nullptr;
    }
    if (interfaceClass->kindFlags != CLASS_KIND_INTERFACE) {
        rt_raise_format(rt_class_illegal_cast_exception(), "%s is not an interface",
                        class_name(interfaceClass));
        return nullptr;
    }
    record = rt_find_interface(object->cls, interfaceClass);
    if (!record) {
        rt_raise_format(rt_class_illegal_cast_exception(), "a %s does not carry %s",
                        class_name(object->cls), class_name(interfaceClass));
        return nullptr;
    }
    // A record whose table cannot hold every method would send a call
    // through a slot that does not exist: a broken class table.
    if (!record->methods || record->methodCount < 0 ||
        (uint32_t)record->methodCount < interfaceClass->methodCount) {
        rt_raise_format(rt_class_runtime_exception(),
                        "the %s record of %s has %d of the interface's %u methods",
                        class_name(interfaceClass), class_name(object->cls),
                        record->methods ? record->methodCount : 0, interfaceClass->methodCount);
        return nullptr;
    }
    return record->methods;
}

extern "C" {

FRAMEWORK_API ClassTable *IllegalCastException_Lookup(void)
{
    rt_probe("IllegalCastException.__Lookup", 0, 1);
    return rt_class_illegal_cast_exception();
}

FRAMEWORK_API RuntimeObject *RuntimeCheckCast(RuntimeObject *object, ClassTable *target)
{
    if (rt_probe("RuntimeCheckCast", 1, 1, object, target) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_check_cast(object, target);
}

FRAMEWORK_API RuntimeCode *RuntimeLookupInterfaceVtable(RuntimeObject *object,
                                                        ClassTable *interfaceClass)
{
    if (rt_probe("RuntimeLookupInterfaceVtable", 1, 0, object, interfaceClass) !=
        RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_interface_vtable(object, interfaceClass);
}

} // extern "C"
