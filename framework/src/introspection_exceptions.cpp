// "TypeMismatchException": a value that cannot be converted to the type that
// it must have, such as an invocation's argument.
#include "introspection_internal.h"

static ClassTable *type_mismatch_class = nullptr;

static void TypeMismatchException_ctblinit(void)
{
    ClassTable *super = nullptr;
    ClassTable *cls = nullptr;

    rt_stack_check();
    if (type_mismatch_class)
        return;
    super = rt_class_runtime_exception();
    cls = rt_new_class(super, 0, 0, 0, 0, super->propertyCount, 0);
    type_mismatch_class = cls;
    cls->name = "TypeMismatchException";
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = super->instanceSize;
}

FRAMEWORK_INITIALIZER(type_mismatch_entry, "TypeMismatchException.__ctblinit",
                      TypeMismatchException_ctblinit);

ClassTable *intro_type_mismatch_class(void)
{
    if (!type_mismatch_class)
        TypeMismatchException_ctblinit();
    return type_mismatch_class;
}

extern "C" {

FRAMEWORK_API ClassTable *TypeMismatchException_Lookup(void)
{
    rt_probe("TypeMismatchException.__Lookup", 1, 1);
    return intro_type_mismatch_class();
}

} // extern "C"
