// "TypeMismatchException": a value that cannot be converted to the type that
// it must have, such as an invocation's argument.
#include "introspection_internal.h"

static ClassTable *type_mismatch_class = nullptr;

static void TypeMismatchException_ctblinit(void)
{
    rt_stack_check();
    rt_build_exception_subclass(&type_mismatch_class, "TypeMismatchException");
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
