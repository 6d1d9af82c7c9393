// Objects: reference counts, creation with the instance initialisers, and
// destruction with the instance finalisers.
#include <stdlib.h>

#include "internal.h"

// Objects created and not yet destroyed, for tests that look for leaks.
static int64_t live_objects = 0;

uint8_t rt_class_inherits(const ClassTable *cls, const ClassTable *ancestor)
{
    for (; cls; cls = cls->superclass)
        if (cls == ancestor)
            return 1;
    return 0;
}

uint8_t rt_is_a(const RuntimeObject *object, const ClassTable *cls)
{
    return object && cls && rt_class_inherits(object->cls, cls);
}

// Runs the finalisers of `from` and its superclasses, up to the root, on an
// object whose reference count the caller has set to 1, so that a
// finaliser's own lock and unlock of the object do not destroy it again.
// Each finaliser runs with the pending slot clear, so that one that follows
// the routine frame does its work; the first exception raised is kept.
static void run_finalizers(RuntimeObject *object, ClassTable *from)
{
    RuntimeObject *saved = rt_take_exception();
    RuntimeObject *first = nullptr;

    for (ClassTable *cls = from; cls; cls = cls->superclass) {
        if (!cls->instanceExit)
            continue;
        cls->instanceExit(object);
        rt_keep_first_exception(&first);
    }
    if (first) {
        rt_raise(first);
        rt_unlock_object(first);
    }
    rt_restore_exception(saved);
}

// Weak references are cleared first: nothing can reach an object through
// them once its finalisers have begun.
static void destroy(RuntimeObject *object, ClassTable *firstFinalized)
{
    rt_clear_weak_refs(object);
    run_finalizers(object, firstFinalized);
    if (object->refCount != 1)
        rt_invariant_broken("an object of class %s was kept by its finaliser",
                            object->cls->name ? object->cls->name : "?");
    object->refCount = 0;
    free(object);
    live_objects--;
}

void rt_lock_object(RuntimeObject *object)
{
    if (object)
        object->refCount++;
}

void rt_unlock_object(RuntimeObject *object)
{
    if (!object)
        return;
    if (object->refCount <= 0)
        rt_invariant_broken(
            "an object of class %s was released more often than it was referenced",
            object->cls && object->cls->name ? object->cls->name : "?");
    if (--object->refCount > 0)
        return;
    object->refCount = 1; // held by the destruction itself
    destroy(object, object->cls);
}

// The superclass `distance` steps up from `cls`.
static ClassTable *ancestor(ClassTable *cls, uint32_t distance)
{
    while (distance--)
        cls = cls->superclass;
    return cls;
}

RuntimeObject *rt_new_object(ClassTable *cls)
{
    RuntimeObject *object = nullptr;
    RuntimeObject *saved = nullptr;
    uint32_t depth = 0;

    if (!cls) {
        rt_raise_nil();
        return nullptr;
    }
    if (cls->kindFlags == CLASS_KIND_INTERFACE) {
        rt_raise_format(rt_class_runtime_exception(), "%s is an interface: it has no objects",
                        cls->name ? cls->name : "?");
        return nullptr;
    }
    object = (RuntimeObject *)calloc(1, sizeof(RuntimeObject) + cls->instanceSize);
    if (!object) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    object->cls = cls;
    object->refCount = 1;
    live_objects++;

    for (ClassTable *c = cls; c; c = c->superclass)
        depth++;
    // Initialisers run from the root class down, with the pending slot clear.
    saved = rt_take_exception();
    for (uint32_t distance = depth; distance-- > 0;) {
        ClassTable *level = ancestor(cls, distance);
        if (!level->instanceInit)
            continue;
        level->instanceInit(object);
        if (rt_current_exception()) {
            // Finalise the levels above this one, which were initialised.
            // An initialiser that fails keeps no reference to the object.
            rt_clear_weak_refs(object);
            if (distance + 1 < depth)
                run_finalizers(object, ancestor(cls, distance + 1));
            if (object->refCount != 1)
                rt_invariant_broken("a failed initialiser of class %s kept its object",
                                    level->name ? level->name : "?");
            free(object);
            live_objects--;
            object = nullptr;
            break;
        }
    }
    rt_restore_exception(saved);
    return object;
}

extern "C" {

FRAMEWORK_API void RuntimeLockObject(RuntimeObject *object)
{
    rt_probe("RuntimeLockObject", 0, 0, object);
    rt_lock_object(object);
}

FRAMEWORK_API void RuntimeUnlockObject(RuntimeObject *object)
{
    RuntimeProbeDeferred call = rt_probe_deferred("RuntimeUnlockObject", 1, 0, object);
    rt_unlock_object(object);
    if (call.mode == RUNTIME_PROBE_RAISE)
        rt_probe_raise_injected(&call);
}

FRAMEWORK_API int64_t RuntimeObjectRefCount(const RuntimeObject *object)
{
    return object ? object->refCount : 0;
}

FRAMEWORK_API uint8_t RuntimeObjectIsA(const RuntimeObject *object, const ClassTable *cls)
{
    rt_probe("RuntimeObjectIsA", 0, 0, object, cls);
    return rt_is_a(object, cls);
}

FRAMEWORK_API int64_t RuntimeLiveObjectCount(void)
{
    return live_objects;
}

FRAMEWORK_API RuntimeObject *RuntimeNewObject(ClassTable *cls)
{
    if (rt_probe("RuntimeNewObject", 1, 1, cls) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_new_object(cls);
}

} // extern "C"
