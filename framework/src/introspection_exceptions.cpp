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

// A lookup that fails answers nil, with its exception pending (or none, for
// a nil answer): the caller's test after the call finds the failure either way.
FRAMEWORK_API ClassTable *TypeMismatchException_Lookup(void)
{
    if (rt_probe("TypeMismatchException.__Lookup", 1, 1) != RUNTIME_PROBE_PASS)
        return nullptr;
    return intro_type_mismatch_class();
}

} // extern "C"
