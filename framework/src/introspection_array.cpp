// "VariantArray": a fixed number of elements, each a variant box or nil,
// each holding a reference of the array's own. The arguments of an
// invocation come in one.
#include <stdlib.h>

#include "introspection_internal.h"

// The class table, nil until VariantArray_ctblinit has built it, either as the framework starts or
// on first demand.
static ClassTable *variant_array_class = nullptr;

// The elements are detached first: a box's finaliser may run more code.
static void VariantArray_Exit(RuntimeObject *self)
{
    RuntimeVariantArray *array = (RuntimeVariantArray *)self;
    RuntimeObject **items = array->items;
    uint32_t count = array->count;

    // Items and count were copied to locals first, so the loop below still releases every element
    // after the record already reads as empty.
    array->items = nullptr;
    array->count = 0;
    for (uint32_t i = 0; i < count; i++)
        rt_unlock_object(items[i]);
    free(items);
}

static void VariantArray_ctblinit(void)
{
    rt_stack_check();
    // The extra size is the record's fields past the RuntimeObject header; VariantArray_Exit
    // becomes the class's finaliser, which releases the elements.
    rt_build_plain_class(&variant_array_class, "VariantArray",
                         sizeof(RuntimeVariantArray) - sizeof(RuntimeObject), VariantArray_Exit);
}

FRAMEWORK_INITIALIZER(variant_array_entry, "VariantArray.__ctblinit", VariantArray_ctblinit);

ClassTable *intro_variant_array_class(void)
{
    // Builds the class on first use when it is still nil.
    if (!variant_array_class)
        VariantArray_ctblinit();
    return variant_array_class;
}

RuntimeObject *intro_new_variant_array(uint32_t count)
{
    RuntimeObject *object = nullptr;
    RuntimeObject **items = nullptr;

    // A count of zero allocates nothing: items stays nil, and element then finds every index out
    // of bounds.
    if (count) {
        // calloc zeroes the slots, so each element starts as nil and holds no reference.
        items = (RuntimeObject **)calloc(count, sizeof(RuntimeObject *));
        if (!items) {
            rt_raise_out_of_memory();
            return nullptr;
        }
    }
    object = rt_new_object(intro_variant_array_class());
    if (!object) {
        // No object took the slots, so they are freed here; no finaliser will do it.
        free(items);
        return nullptr;
    }
    ((RuntimeVariantArray *)object)->items = items;
    ((RuntimeVariantArray *)object)->count = count;
    return object;
}

RuntimeVariantArray *intro_variant_array(RuntimeObject *array, const char *operation)
{
    if (!array) {
        rt_raise_nil();
        return nullptr;
    }
    // A class without a name appears in the message as "(no name)".
    if (!rt_is_a(array, intro_variant_array_class())) {
        rt_raise_format(intro_type_mismatch_class(), "%s: a %s is not a VariantArray", operation,
                        array->cls->name ? array->cls->name : "(no name)");
        return nullptr;
    }
    return (RuntimeVariantArray *)array;
}

// The element at `index`, or nil with an exception pending.
static RuntimeObject **element(RuntimeObject *array, uint32_t index, const char *operation)
{
    RuntimeVariantArray *record = intro_variant_array(array, operation);
    if (!record)
        return nullptr;
    // With count 3, indices 0 to 2 give a slot and index 3 raises, naming both numbers.
    if (index >= record->count) {
        rt_raise_format(rt_class_runtime_exception(), "%s: index %u is out of bounds (%u elements)",
                        operation, index, record->count);
        return nullptr;
    }
    // The slot's address rather than its value, so that RuntimeVariantArraySet can store through
    // it.
    return &record->items[index];
}

extern "C" {

FRAMEWORK_API RuntimeObject *RuntimeNewVariantArray(uint32_t count)
{
    if (rt_probe("RuntimeNewVariantArray", 1, 1, count) != RUNTIME_PROBE_PASS)
        return nullptr;
    return intro_new_variant_array(count);
}

// The new element is stored before the old one is released: the release may
// run a finaliser, which must find the array in its final state.
FRAMEWORK_API void RuntimeVariantArraySet(RuntimeObject *array, uint32_t index,
                                          RuntimeObject *value)
{
    RuntimeObject **slot = nullptr;
    RuntimeObject *old = nullptr;
    char described[160];

    if (rt_probe("RuntimeVariantArraySet", 1, 0, array, index, value) != RUNTIME_PROBE_PASS)
        return;
    slot = element(array, index, "RuntimeVariantArraySet");
    if (!slot)
        return;
    // Only nil or a variant box may be stored: intro_variant_kind answers -1 for any other object.
    if (intro_variant_kind(value) < 0) {
        rt_raise_format(intro_type_mismatch_class(), "RuntimeVariantArraySet: the value is %s",
                        intro_describe_value(value, described, sizeof described));
        return;
    }
    old = *slot;
    // Locking before unlocking keeps a value alive when it is stored again into the slot that
    // already holds it.
    rt_lock_object(value);
    *slot = value;
    rt_unlock_object(old);
}

FRAMEWORK_API RuntimeObject *RuntimeVariantArrayAt(RuntimeObject *array, uint32_t index)
{
    RuntimeObject **slot = nullptr;

    if (rt_probe("RuntimeVariantArrayAt", 1, 1, array, index) != RUNTIME_PROBE_PASS)
        return nullptr;
    slot = element(array, index, "RuntimeVariantArrayAt");
    // No reference is added here: the element stays the array's.
    return slot ? *slot : nullptr;
}

FRAMEWORK_API uint32_t RuntimeVariantArrayCount(RuntimeObject *array)
{
    RuntimeVariantArray *record = nullptr;

    if (rt_probe("RuntimeVariantArrayCount", 1, 0, array) != RUNTIME_PROBE_PASS)
        return 0;
    record = intro_variant_array(array, "RuntimeVariantArrayCount");
    // A failure also answers 0, with its exception pending, so 0 alone does not tell an empty
    // array from an error.
    return record ? record->count : 0;
}

} // extern "C"
