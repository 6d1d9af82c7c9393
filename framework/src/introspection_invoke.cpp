// Calling a method through its record: Introspection_GenericInvoker and
// MethodInfo.Invoke.
#include "introspection_internal.h"

// The record's function, not the virtual slot, is what the invoker calls:
// one path serves every record, virtual or not, shared or not (a shared
// method has no object whose table could be asked), and the record names
// exactly the code that it describes. For a virtual record the class's own
// slot holds the same function: the framework's builders write a class's
// virtual table from the slot column of its method table, and a subclass
// that repeats its superclass's methods takes both the slots and the records
// from the superclass's class table. A subclass that overrides the method
// describes the override in its own list.
RuntimeObject *intro_generic_invoke(const MethodRecord *record, RuntimeObject *object,
                                    RuntimeObject *arguments)
{
    if (!record) {
        rt_raise_nil();
        return nullptr;
    }
    if (!record->invoker || !record->function) {
        rt_raise_format(rt_class_runtime_exception(),
                        "the method record \"%s\" has no %s: it cannot be invoked",
                        record->name ? record->name : "", record->invoker ? "entry point" : "invoker");
        return nullptr;
    }
    return intro_call_invoker(record->invoker, record->function, object, arguments);
}

extern "C" {

FRAMEWORK_API RuntimeObject *Introspection_GenericInvoker(const MethodRecord *record,
                                                          RuntimeObject *object,
                                                          RuntimeObject *arguments)
{
    if (rt_probe("Introspection_GenericInvoker", 1, 1, record, object, arguments) !=
        RUNTIME_PROBE_PASS)
        return nullptr;
    return intro_generic_invoke(record, object, arguments);
}

// An instance method runs only on an object of its class: the entry point
// reads that class's fields.
FRAMEWORK_API RuntimeObject *Introspection_MethodInfo_Invoke(const IntrospectionMethodInfo *method,
                                                             RuntimeObject *object,
                                                             RuntimeObject *arguments)
{
    char described[160];

    if (rt_probe("Introspection.MethodInfo.Invoke", 1, 1, method, object, arguments) !=
        RUNTIME_PROBE_PASS)
        return nullptr;
    if (!method) {
        rt_raise_nil();
        return nullptr;
    }
    if (!(method->flags & METHOD_SHARED)) {
        if (!object) {
            rt_raise_nil();
            return nullptr;
        }
        if (!rt_is_a(object, method->declaringClass)) {
            rt_raise_format(intro_type_mismatch_class(), "%s.%s needs an object of class %s, not %s",
                            method->declaringClass->name ? method->declaringClass->name : "",
                            method->name, method->declaringClass->name ? method->declaringClass->name : "",
                            intro_describe_value(object, described, sizeof described));
            return nullptr;
        }
    }
    return intro_generic_invoke(method->record, object, arguments);
}

} // extern "C"
