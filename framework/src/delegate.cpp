// Delegates: an object that carries a routine (and, for a method, the object
// it is bound to) together with the invoke routine for its signature.
#include "internal.h"

// Set once by Delegate_ctblinit, called from the initializer entry or from the first
// rt_class_delegate call, whichever runs first.
static ClassTable *delegate_class = nullptr;

// Clears bound before unlocking it, so the delegate never points at an object whose reference it
// has given up; a routine delegate may also carry a bound object, which is released here too.
static void Delegate_Exit(RuntimeObject *self)
{
    RuntimeDelegate *delegate = (RuntimeDelegate *)self;
    RuntimeObject *bound = delegate->bound;
    delegate->bound = nullptr;
    rt_unlock_object(bound);
}

static void Delegate_ctblinit(void)
{
    rt_stack_check();
    // rt_build_plain_class does nothing once the slot is set, so a second call keeps the first
    // class; the instance size counts only the bytes past the RuntimeObject header.
    rt_build_plain_class(&delegate_class, "Delegate",
                         sizeof(RuntimeDelegate) - sizeof(RuntimeObject), Delegate_Exit);
}

FRAMEWORK_INITIALIZER(delegate_ctblinit_entry, "Delegate.__ctblinit", Delegate_ctblinit);

// Builds the class on demand, so a caller gets it even before the initializer has run.
ClassTable *rt_class_delegate(void)
{
    if (!delegate_class)
        Delegate_ctblinit();
    return delegate_class;
}

// The routine frame's entry for an invocation: the delegate to invoke, or
// nil with an exception pending.
static RuntimeDelegate *enter(RuntimeObject *object)
{
    RuntimeDelegate *delegate = (RuntimeDelegate *)object;

    rt_stack_check();
    // Checks run in this order: a pending exception, a nil object, an object of another class, a
    // delegate with no routine; every later check raises before returning nil.
    if (rt_current_exception())
        return nullptr;
    if (!object) {
        rt_raise_nil();
        return nullptr;
    }
    if (!rt_is_a(object, rt_class_delegate())) {
        rt_raise_format(rt_class_runtime_exception(), "Delegate.Invoke: a %s is not a Delegate",
                        object->cls->name ? object->cls->name : "?");
        return nullptr;
    }
    if (!delegate->wrapped) {
        rt_raise_nil();
        return nullptr;
    }
    return delegate;
}

extern "C" {

FRAMEWORK_API ClassTable *Delegate_Lookup(void)
{
    rt_probe("Delegate.__Lookup", 0, 1);
    return rt_class_delegate();
}

FRAMEWORK_API RuntimeObject *RuntimeCreateDelegate(RuntimeCode invoke, RuntimeCode wrapped,
                                                   RuntimeObject *bound, const char *signature,
                                                   int32_t flag)
{
    RuntimeObject *object = nullptr;
    RuntimeDelegate *delegate = nullptr;

    if (rt_probe("RuntimeCreateDelegate", 1, 1, invoke, wrapped, bound, signature, flag) !=
        RUNTIME_PROBE_PASS)
        return nullptr;
    // flag 0 wraps a plain routine and 1 a method called with bound as its first argument; any
    // other flag raises, and a method without its object raises nil.
    if (flag != 0 && flag != 1) {
        rt_raise_format(rt_class_runtime_exception(),
                        "RuntimeCreateDelegate: flag %d is neither 0 (routine) nor 1 (method)",
                        flag);
        return nullptr;
    }
    if (flag == 1 && !bound) {
        rt_raise_nil(); // a method needs its object
        return nullptr;
    }
    object = rt_new_object(rt_class_delegate());
    if (!object)
        return nullptr;
    delegate = (RuntimeDelegate *)object;
    delegate->invoke = invoke;
    delegate->wrapped = wrapped;
    // The delegate holds its own reference to bound, released by Delegate_Exit; signature is kept
    // as the pointer given.
    rt_lock_object(bound);
    delegate->bound = bound;
    delegate->signature = signature;
    delegate->flag = flag;
    return object;
}

FRAMEWORK_API RuntimeObject *Delegate_Invoke_PtrPtrAsObject(RuntimeObject *delegate, void *first,
                                                           void *second)
{
    RuntimeDelegate *target = nullptr;
    RuntimeObject *result = nullptr;

    if (rt_probe("Delegate.Invoke", 1, 1, delegate, first, second) != RUNTIME_PROBE_PASS)
        return nullptr;
    // The delegate is locked for the call, so it stays alive even if the routine drops the last
    // other reference to it.
    rt_lock_object(delegate);
    target = enter(delegate);
    if (!target)
        goto failure;
    // With flag 1, bound is passed before the two arguments; with flag 0, only the two are.
    if (target->flag)
        result = ((RuntimeObject * (*)(RuntimeObject *, void *, void *)) target->wrapped)(
            target->bound, first, second);
    else
        result = ((RuntimeObject * (*)(void *, void *)) target->wrapped)(first, second);
    // An exception the routine left pending sends the result to rt_leave with the delegate, and
    // nil is returned instead.
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(delegate);
    return result;

failure:
    rt_leave(delegate, result);
    return nullptr;
}

FRAMEWORK_API void Delegate_Invoke_Empty(RuntimeObject *delegate)
{
    RuntimeDelegate *target = nullptr;

    if (rt_probe("Delegate.Invoke", 1, 0, delegate) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(delegate);
    target = enter(delegate);
    if (!target)
        goto failure;
    // The same choice by flag as in Delegate_Invoke_PtrPtrAsObject, with no arguments beyond
    // bound.
    if (target->flag)
        ((void (*)(RuntimeObject *))target->wrapped)(target->bound);
    else
        ((void (*)(void))target->wrapped)();
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(delegate);
    return;

failure:
    rt_leave(delegate);
}

} // extern "C"
