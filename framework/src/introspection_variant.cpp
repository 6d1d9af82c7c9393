// The variant box classes: one small class per kind of value, each object
// holding one value that never changes. A box of a text or an object holds a
// reference of its own, released when the box dies.
#include <stdio.h>

#include "introspection_internal.h"

// This is one past the last kind. Tables indexed by kind rely on the kinds running consecutively
// from nil at index 0 to the Ptr kind.
enum : uint32_t { VARIANT_KIND_COUNT = VARIANT_KIND_PTR + 1 };

// Indexed by kind; the nil kind has no class.
static const char *const variant_class_names[VARIANT_KIND_COUNT] = {
    nullptr,        "VariantBoolean", "VariantInt64", "VariantDouble",
    "VariantText",  "VariantObject",  "VariantPtr",
};

// What a value of each kind is called in messages.
static const char *const variant_value_names[VARIANT_KIND_COUNT] = {
    "nil", "a Boolean", "an Int64", "a Double", "a String", "an object", "a Ptr",
};

// An entry stays nil until build_variant_class has run for that kind.
static ClassTable *variant_classes[VARIANT_KIND_COUNT];

static void VariantText_Exit(RuntimeObject *self)
{
    // The slot is cleared before the release, so the box no longer refers to the text while
    // rt_unlock_string runs.
    RuntimeVariant *box = (RuntimeVariant *)self;
    RuntimeString *text = box->value.text;
    box->value.text = nullptr;
    rt_unlock_string(text);
}

static void VariantObject_Exit(RuntimeObject *self)
{
    RuntimeVariant *box = (RuntimeVariant *)self;
    RuntimeObject *object = box->value.object;
    box->value.object = nullptr;
    rt_unlock_object(object);
}

static void build_variant_class(uint32_t kind)
{
    // Only text and object boxes hold a reference, so only they get a finaliser; the other kinds
    // build with none.
    RuntimeInstanceHook finaliser = nullptr;

    rt_stack_check();
    if (kind == VARIANT_KIND_TEXT)
        finaliser = VariantText_Exit;
    else if (kind == VARIANT_KIND_OBJECT)
        finaliser = VariantObject_Exit;
    // The instance size is what RuntimeVariant adds beyond the object header.
    rt_build_plain_class(&variant_classes[kind], variant_class_names[kind],
                         sizeof(RuntimeVariant) - sizeof(RuntimeObject), finaliser);
}

// There is one initialiser per kind, each registered under its class name below.
static void VariantBoolean_ctblinit(void) { build_variant_class(VARIANT_KIND_BOOLEAN); }
static void VariantInt64_ctblinit(void) { build_variant_class(VARIANT_KIND_INT64); }
static void VariantDouble_ctblinit(void) { build_variant_class(VARIANT_KIND_DOUBLE); }
static void VariantText_ctblinit(void) { build_variant_class(VARIANT_KIND_TEXT); }
static void VariantObject_ctblinit(void) { build_variant_class(VARIANT_KIND_OBJECT); }
static void VariantPtr_ctblinit(void) { build_variant_class(VARIANT_KIND_PTR); }

FRAMEWORK_INITIALIZER(variant_boolean_entry, "VariantBoolean.__ctblinit", VariantBoolean_ctblinit);
FRAMEWORK_INITIALIZER(variant_int64_entry, "VariantInt64.__ctblinit", VariantInt64_ctblinit);
FRAMEWORK_INITIALIZER(variant_double_entry, "VariantDouble.__ctblinit", VariantDouble_ctblinit);
FRAMEWORK_INITIALIZER(variant_text_entry, "VariantText.__ctblinit", VariantText_ctblinit);
FRAMEWORK_INITIALIZER(variant_object_entry, "VariantObject.__ctblinit", VariantObject_ctblinit);
FRAMEWORK_INITIALIZER(variant_ptr_entry, "VariantPtr.__ctblinit", VariantPtr_ctblinit);

ClassTable *intro_variant_class(uint32_t kind)
{
    // A nil kind or an out-of-range kind has no class, so the call is treated as a broken
    // invariant.
    if (kind == VARIANT_KIND_NIL || kind >= VARIANT_KIND_COUNT)
        rt_invariant_broken("there is no variant box class for kind %u", kind);
    // The class is built on demand when a box is wanted before its initialiser has run.
    if (!variant_classes[kind])
        build_variant_class(kind);
    return variant_classes[kind];
}

int intro_variant_kind(const RuntimeObject *variant)
{
    if (!variant)
        return VARIANT_KIND_NIL;
    // Boxes are recognised by class identity only. A kind whose class is not yet built matches
    // nothing, and anything that is not a box gives -1.
    for (uint32_t kind = VARIANT_KIND_BOOLEAN; kind < VARIANT_KIND_COUNT; kind++)
        if (variant_classes[kind] && variant->cls == variant_classes[kind])
            return (int)kind;
    return -1;
}

const char *intro_describe_value(const RuntimeObject *value, char *buffer, size_t size)
{
    // An object box describes the object it holds. Other boxes, and nil, use the value names. A
    // non-variant of class Foo gives "not a variant but an object of class Foo".
    int kind = intro_variant_kind(value);
    const RuntimeObject *object = value;

    if (kind == VARIANT_KIND_OBJECT) {
        object = ((const RuntimeVariant *)value)->value.object;
        if (!object)
            return "a nil object";
    } else if (kind >= 0) {
        return variant_value_names[kind];
    }
    snprintf(buffer, size, "%san object of class %s", kind < 0 ? "not a variant but " : "",
             object->cls->name ? object->cls->name : "(no name)");
    return buffer;
}

RuntimeObject *intro_new_variant(uint32_t kind, const RuntimeVariant *value)
{
    // When rt_new_object fails, nil is returned before the box is touched.
    RuntimeObject *object = rt_new_object(intro_variant_class(kind));
    RuntimeVariant *box = (RuntimeVariant *)object;

    if (!object)
        return nullptr;
    // The whole union is copied, then a Boolean is normalised, so a stored 2 becomes 1. Text and
    // object boxes take their own reference, which the kind's finaliser releases.
    box->value = value->value;
    if (kind == VARIANT_KIND_BOOLEAN)
        box->value.boolean = value->value.boolean != 0;
    else if (kind == VARIANT_KIND_TEXT)
        rt_lock_string(box->value.text);
    else if (kind == VARIANT_KIND_OBJECT)
        rt_lock_object(box->value.object);
    return object;
}

extern "C" {

// Each constructor records itself with its value, then makes the box.
#define VARIANT_CONSTRUCTOR(symbol, Type, member, kind)                   \
    FRAMEWORK_API RuntimeObject *symbol(Type value)                        \
    {                                                                      \
        RuntimeVariant box{};                                              \
        if (rt_probe(#symbol, 1, 1, value) != RUNTIME_PROBE_PASS)          \
            return nullptr;                                                \
        box.value.member = value;                                          \
        return intro_new_variant(kind, &box);                              \
    }

// Each constructor stores its argument in the union member that matches its kind.
VARIANT_CONSTRUCTOR(RuntimeNewVariantBoolean, uint8_t, boolean, VARIANT_KIND_BOOLEAN)
VARIANT_CONSTRUCTOR(RuntimeNewVariantInt64, int64_t, int64, VARIANT_KIND_INT64)
VARIANT_CONSTRUCTOR(RuntimeNewVariantDouble, double, real, VARIANT_KIND_DOUBLE)
VARIANT_CONSTRUCTOR(RuntimeNewVariantText, RuntimeString *, text, VARIANT_KIND_TEXT)
VARIANT_CONSTRUCTOR(RuntimeNewVariantObject, RuntimeObject *, object, VARIANT_KIND_OBJECT)
VARIANT_CONSTRUCTOR(RuntimeNewVariantPtr, void *, ptr, VARIANT_KIND_PTR)

#undef VARIANT_CONSTRUCTOR

FRAMEWORK_API uint32_t RuntimeVariantKind(const RuntimeObject *variant)
{
    int kind = 0;

    if (rt_probe("RuntimeVariantKind", 1, 0, variant) != RUNTIME_PROBE_PASS)
        return VARIANT_KIND_NIL;
    // A nil variant gives the nil kind without an exception. Anything that is not a box raises a
    // type mismatch and also answers nil.
    kind = intro_variant_kind(variant);
    if (kind < 0) {
        char described[160];
        rt_raise_format(intro_type_mismatch_class(), "RuntimeVariantKind: the value is %s",
                        intro_describe_value(variant, described, sizeof described));
        return VARIANT_KIND_NIL;
    }
    return (uint32_t)kind;
}

} // extern "C"
