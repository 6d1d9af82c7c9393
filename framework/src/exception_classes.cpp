// The runtime's exception classes: RuntimeException and the three that the
// runtime raises itself. An exception carries a message and an error number.
#include <errno.h>

#include "internal.h"

// Each class slot starts null and is filled once by its ctblinit, run either from its initialiser
// entry or on demand from its rt_class_* accessor; the early return on a filled slot keeps a
// second call from making a second class.
static ClassTable *runtime_exception_class = nullptr;
static ClassTable *nil_object_exception_class = nullptr;
static ClassTable *stack_overflow_exception_class = nullptr;
static ClassTable *out_of_memory_exception_class = nullptr;

// Made together with its class and kept for the life of the process, so that
// running out of memory can be reported without allocating anything.
static RuntimeObject *out_of_memory = nullptr;
// A constant string, so the kept exception's message needs no allocation when running out of
// memory is reported.
static RUNTIME_CONSTANT_STRING(out_of_memory_message, "out of memory");

// Casts without checking the class; callers that may be handed another kind of object test rt_is_a
// first, as ErrorNumber and rt_exception_message do.
static RuntimeExceptionFields *exception_fields(const RuntimeObject *exception)
{
    return RUNTIME_FIELDS(exception, RuntimeExceptionFields);
}

// The exception holds one reference to its message; this releases it and clears the field.
static void RuntimeException_Exit(RuntimeObject *self)
{
    RuntimeExceptionFields *fields = exception_fields(self);
    rt_unlock_string(fields->message);
    fields->message = nullptr;
}

// Properties of every exception: its message and its error number.
static RuntimeString *RuntimeException_Message(RuntimeObject *self)
{
    // rt_exception_message hands back the stored string, or the shared empty one, without a
    // reference of the caller's own; the getter adds that reference.
    RuntimeString *message = rt_exception_message(self);
    rt_lock_string(message);
    return message;
}

// An object that is not a RuntimeException answers 0 instead of reading fields it lacks.
static int64_t RuntimeException_ErrorNumber(RuntimeObject *self)
{
    return rt_is_a(self, runtime_exception_class) ? exception_fields(self)->errorNumber : 0;
}

static void RuntimeException_ctblinit(void)
{
    ClassTable *cls = nullptr;

    rt_stack_check();
    if (runtime_exception_class)
        return;
    // The property count of 2 sizes the array for the two records written below; there is no
    // superclass, so this is the root of the exception classes.
    cls = rt_new_class(nullptr, 0, 0, 0, 0, 2, 0);
    runtime_exception_class = cls;
    cls->name = "RuntimeException";
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = sizeof(RuntimeExceptionFields);
    cls->instanceExit = RuntimeException_Exit;
    cls->properties[0] = {"Message", "s", (RuntimeCode)RuntimeException_Message, nullptr,
                          METHOD_PUBLIC};
    cls->properties[1] = {"ErrorNumber", "i8", (RuntimeCode)RuntimeException_ErrorNumber,
                          nullptr, METHOD_PUBLIC};
}

// RuntimeException has no methods, interfaces, events or virtual slots for
// a subclass to repeat: only its property records and its fields.
void rt_build_exception_subclass(ClassTable **slot, const char *name)
{
    ClassTable *super = nullptr;
    ClassTable *cls = nullptr;

    if (*slot)
        return;
    // The accessor builds RuntimeException on demand, so the subclasses can be built whichever
    // initialiser runs first.
    super = rt_class_runtime_exception();
    cls = rt_new_class(super, 0, 0, 0, 0, super->propertyCount, 0);
    *slot = cls;
    cls->name = name;
    cls->kindFlags = CLASS_KIND_CLASS;
    // The same instance size keeps exception_fields valid on subclass instances, which carry the
    // same fields.
    cls->instanceSize = super->instanceSize;
}

static void NilObjectException_ctblinit(void)
{
    rt_stack_check();
    rt_build_exception_subclass(&nil_object_exception_class, "NilObjectException");
}

static void StackOverflowException_ctblinit(void)
{
    rt_stack_check();
    rt_build_exception_subclass(&stack_overflow_exception_class, "StackOverflowException");
}

static void OutOfMemoryException_ctblinit(void)
{
    rt_stack_check();
    // Tested here as well as in rt_build_exception_subclass: without it, a second call would make
    // a second kept object.
    if (out_of_memory_exception_class)
        return;
    rt_build_exception_subclass(&out_of_memory_exception_class, "OutOfMemoryException");
    // Made while memory is still available; if even this fails, the process ends, since later
    // out-of-memory reports depend on this object.
    out_of_memory = rt_new_object(out_of_memory_exception_class);
    if (!out_of_memory)
        rt_fatal("cannot make the out-of-memory exception");
    exception_fields(out_of_memory)->message = &out_of_memory_message;
    // The constant message gets a reference, as an ordinary message has one, so the release in
    // RuntimeException_Exit stays balanced.
    rt_lock_string(&out_of_memory_message);
    // ENOMEM is what its ErrorNumber property reports.
    exception_fields(out_of_memory)->errorNumber = ENOMEM;
}

FRAMEWORK_INITIALIZER(runtime_exception_entry, "RuntimeException.__ctblinit",
                      RuntimeException_ctblinit);
FRAMEWORK_INITIALIZER(nil_object_exception_entry, "NilObjectException.__ctblinit",
                      NilObjectException_ctblinit);
FRAMEWORK_INITIALIZER(stack_overflow_exception_entry, "StackOverflowException.__ctblinit",
                      StackOverflowException_ctblinit);
FRAMEWORK_INITIALIZER(out_of_memory_exception_entry, "OutOfMemoryException.__ctblinit",
                      OutOfMemoryException_ctblinit);

// Each accessor builds its class on first use, so a caller need not wait for the initialiser
// entries.
ClassTable *rt_class_runtime_exception(void)
{
    if (!runtime_exception_class)
        RuntimeException_ctblinit();
    return runtime_exception_class;
}

ClassTable *rt_class_nil_object_exception(void)
{
    if (!nil_object_exception_class)
        NilObjectException_ctblinit();
    return nil_object_exception_class;
}

ClassTable *rt_class_stack_overflow_exception(void)
{
    if (!stack_overflow_exception_class)
        StackOverflowException_ctblinit();
    return stack_overflow_exception_class;
}

ClassTable *rt_class_out_of_memory_exception(void)
{
    if (!out_of_memory_exception_class)
        OutOfMemoryException_ctblinit();
    return out_of_memory_exception_class;
}

// Raises the one kept object, so nothing is allocated; before OutOfMemoryException_ctblinit has
// run there is nothing to raise and the process ends.
void rt_raise_out_of_memory(void)
{
    if (!out_of_memory)
        rt_fatal("out of memory before the runtime was started");
    rt_raise(out_of_memory);
}

RuntimeObject *rt_new_exception(ClassTable *cls, const char *message)
{
    RuntimeObject *exception = nullptr;
    RuntimeString *text = nullptr;

    // A null class means RuntimeException; a class outside that hierarchy raises instead and
    // yields null.
    if (!cls)
        cls = rt_class_runtime_exception();
    if (!rt_class_inherits(cls, rt_class_runtime_exception())) {
        rt_raise_format(rt_class_runtime_exception(), "%s is not an exception class",
                        cls->name ? cls->name : "?");
        return nullptr;
    }
    text = rt_new_cstring(message);
    // On failure here or below, the reason is left pending and the result is null; the string's
    // reference is released when the object cannot be made.
    if (!text)
        return nullptr;
    exception = rt_new_object(cls);
    if (!exception) {
        rt_unlock_string(text);
        return nullptr;
    }
    // The exception takes over the string's reference; the caller gets one reference to the
    // exception.
    exception_fields(exception)->message = text;
    return exception;
}

RuntimeString *rt_exception_message(const RuntimeObject *exception)
{
    RuntimeString *message = nullptr;
    if (rt_is_a(exception, runtime_exception_class))
        message = exception_fields(exception)->message;
    // A non-exception and an exception without a message both give the shared empty string, so the
    // result is never null.
    return message ? message : &rt_empty_string;
}

extern "C" {

FRAMEWORK_API RuntimeObject *RuntimeNewException(ClassTable *cls, const char *message)
{
    // When the probe does not pass, nothing is made and the result is null.
    if (rt_probe("RuntimeNewException", 1, 1, cls, message) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_new_exception(cls, message);
}

FRAMEWORK_API RuntimeString *RuntimeExceptionMessage(const RuntimeObject *exception)
{
    rt_probe("RuntimeExceptionMessage", 0, 1, exception);
    return rt_exception_message(exception);
}

FRAMEWORK_API ClassTable *RuntimeException_Lookup(void)
{
    rt_probe("RuntimeException.__Lookup", 0, 1);
    return rt_class_runtime_exception();
}

FRAMEWORK_API ClassTable *NilObjectException_Lookup(void)
{
    rt_probe("NilObjectException.__Lookup", 0, 1);
    return rt_class_nil_object_exception();
}

FRAMEWORK_API ClassTable *StackOverflowException_Lookup(void)
{
    rt_probe("StackOverflowException.__Lookup", 0, 1);
    return rt_class_stack_overflow_exception();
}

FRAMEWORK_API ClassTable *OutOfMemoryException_Lookup(void)
{
    rt_probe("OutOfMemoryException.__Lookup", 0, 1);
    return rt_class_out_of_memory_exception();
}

} // extern "C"
