// Weak references: slots that name an object without keeping it alive. Each
// object keeps its slots in a list, which its destruction clears.
#include <stdlib.h>

#include "internal.h"

// One slot in the singly linked list headed at the object's weakRefs. The slot holds no reference,
// so it never keeps its object alive.
struct RuntimeWeakRef {
    RuntimeObject *object; // nil once the object has died
    RuntimeWeakRef *next;  // the object's next slot
};

// Pushes the new slot onto the front of the object's list without locking the object. A nil object
// raises a nil exception and a failed allocation raises out-of-memory; both return nil and create
// no slot.
RuntimeWeakRef *rt_new_weak_ref(RuntimeObject *object)
{
    RuntimeWeakRef *ref = nullptr;

    if (!object) {
        rt_raise_nil();
        return nullptr;
    }
    ref = (RuntimeWeakRef *)malloc(sizeof *ref);
    if (!ref) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    ref->object = object;
    ref->next = object->weakRefs;
    object->weakRefs = ref;
    return ref;
}

RuntimeObject *rt_weak_ref_value(const RuntimeWeakRef *ref)
{
    return ref ? ref->object : nullptr;
}

// While the object lives, walks the object's list through a pointer to each link, so removing the
// head and removing a later slot are the same case. A slot whose object has died was already
// detached by rt_clear_weak_refs and is only freed.
void rt_free_weak_ref(RuntimeWeakRef *ref)
{
    if (!ref)
        return;
    if (ref->object) {
        RuntimeWeakRef **link = &ref->object->weakRefs;
        while (*link != ref)
            link = &(*link)->next;
        *link = ref->next;
    }
    free(ref);
}

// Detaches the whole list first, then clears each slot's object and next. A later rt_free_weak_ref
// on one of these slots then skips unlinking. The slots themselves are not freed here; whoever
// holds each one still frees it.
void rt_clear_weak_refs(RuntimeObject *object)
{
    RuntimeWeakRef *ref = object->weakRefs;
    object->weakRefs = nullptr;
    while (ref) {
        RuntimeWeakRef *next = ref->next;
        ref->object = nullptr;
        ref->next = nullptr;
        ref = next;
    }
}

// ---- the class WeakRef -------------------------------------------------------

typedef struct WeakRefFields {
    // Owned by its WeakRef object and freed by WeakRef_Exit.
    RuntimeWeakRef *slot;
} WeakRefFields;

static ClassTable *weak_ref_class = nullptr;

// Setting the field to nil after freeing makes a second exit do nothing, because rt_free_weak_ref
// ignores nil.
static void WeakRef_Exit(RuntimeObject *self)
{
    WeakRefFields *fields = RUNTIME_FIELDS(self, WeakRefFields);
    rt_free_weak_ref(fields->slot);
    fields->slot = nullptr;
}

static void WeakRef_ctblinit(void)
{
    rt_stack_check();
    rt_build_plain_class(&weak_ref_class, "WeakRef", sizeof(WeakRefFields), WeakRef_Exit);
}

FRAMEWORK_INITIALIZER(weak_ref_ctblinit_entry, "WeakRef.__ctblinit", WeakRef_ctblinit);

// Builds the class table on first use if the initialiser has not run yet.
ClassTable *rt_class_weak_ref(void)
{
    if (!weak_ref_class)
        WeakRef_ctblinit();
    return weak_ref_class;
}

extern "C" {

FRAMEWORK_API RuntimeWeakRef *RuntimeNewWeakRef(RuntimeObject *object)
{
    if (rt_probe("RuntimeNewWeakRef", 1, 0, object) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_new_weak_ref(object);
}

FRAMEWORK_API RuntimeObject *RuntimeWeakRefValue(const RuntimeWeakRef *ref)
{
    if (rt_probe("RuntimeWeakRefValue", 0, 1, ref) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_weak_ref_value(ref);
}

FRAMEWORK_API void RuntimeFreeWeakRef(RuntimeWeakRef *ref)
{
    rt_probe("RuntimeFreeWeakRef", 0, 0, ref);
    rt_free_weak_ref(ref);
}

FRAMEWORK_API ClassTable *WeakRef_Lookup(void)
{
    rt_probe("WeakRef.__Lookup", 0, 1);
    return rt_class_weak_ref();
}

// Makes the object first, then its slot. If the slot fails, because the target is nil or memory is
// short, the half-made object goes to rt_leave and the call returns nil with that exception
// pending.
FRAMEWORK_API RuntimeObject *RuntimeCreateWeakRef(RuntimeObject *target)
{
    RuntimeObject *object = nullptr;
    RuntimeWeakRef *slot = nullptr;

    if (rt_probe("RuntimeCreateWeakRef", 1, 1, target) != RUNTIME_PROBE_PASS)
        return nullptr;
    object = rt_new_object(rt_class_weak_ref());
    if (!object)
        return nullptr;
    slot = rt_new_weak_ref(target);
    if (!slot)
        goto failure;
    RUNTIME_FIELDS(object, WeakRefFields)->slot = slot;
    return object;

failure:
    rt_leave(object);
    return nullptr;
}

// Returns the target with a reference taken for the caller, or nil once the target has died.
FRAMEWORK_API RuntimeObject *WeakRef_Value(RuntimeObject *self)
{
    RuntimeObject *target = nullptr;

    if (rt_probe("WeakRef.Value", 1, 1, self) != RUNTIME_PROBE_PASS)
        return nullptr;
    if (!self) {
        rt_raise_nil();
        return nullptr;
    }
    // The message uses "?" when the class has no name.
    if (!rt_is_a(self, rt_class_weak_ref())) {
        rt_raise_format(rt_class_runtime_exception(), "WeakRef.Value: a %s is not a WeakRef",
                        self->cls->name ? self->cls->name : "?");
        return nullptr;
    }
    target = rt_weak_ref_value(RUNTIME_FIELDS(self, WeakRefFields)->slot);
    rt_lock_object(target);
    return target;
}

} // extern "C"
