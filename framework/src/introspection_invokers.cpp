// The generic invokers: one per signature text that a method list of the
// framework's classes needs, in the instance family ("Introspection.Invoke")
// and the shared family ("Introspection.InvokeShared"). Each converts an
// array of variants to its parameter types, calls the entry point and hands
// back the result as a variant.
#include <string.h>

#include <type_traits>
#include <utility>

#include "introspection_internal.h"

// No invoker takes more; the check below keeps it so.
enum : uint32_t { MAX_PARAMETERS = 8 };

// One converted argument, of the C type of its parameter.
union Argument {
    // Each member matches one C type of kind_of; convert_argument writes the member that the
    // parameter's type code calls for, and pick reads the same one back.
    uint8_t boolean;
    int64_t int64;
    RuntimeString *text;
    void *ptr;
    RuntimeObject *object;
};

// Depends on T, so the static_assert in kind_of fires only for a type that is actually used.
template <typename> inline constexpr bool unsupported_type = false;

// The type kind that an invoker's C type stands for.
template <typename T> constexpr uint32_t kind_of()
{
    // At compile time, inside signature_fits: int64_t gives INTROSPECTION_TYPE_INT64, which is
    // what the "i8" codes in the texts read as.
    if constexpr (std::is_void_v<T>)
        return INTROSPECTION_TYPE_NONE;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return INTROSPECTION_TYPE_BOOLEAN;
    else if constexpr (std::is_same_v<T, int64_t>)
        return INTROSPECTION_TYPE_INT64;
    else if constexpr (std::is_same_v<T, RuntimeString *>)
        return INTROSPECTION_TYPE_STRING;
    else if constexpr (std::is_same_v<T, void *>)
        return INTROSPECTION_TYPE_PTR;
    else if constexpr (std::is_same_v<T, RuntimeObject *>)
        return INTROSPECTION_TYPE_OBJECT;
    else
        static_assert(unsupported_type<T>, "no invoker converts to this type");
}

// Any type not listed falls through to the object member; kind_of admits only RuntimeObject *
// there.
template <typename T> T pick(const Argument &argument)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return argument.boolean;
    else if constexpr (std::is_same_v<T, int64_t>)
        return argument.int64;
    else if constexpr (std::is_same_v<T, RuntimeString *>)
        return argument.text;
    else if constexpr (std::is_same_v<T, void *>)
        return argument.ptr;
    else
        return argument.object;
}

// True when the C types are what the signature text says, read by the same
// reader that reads method records: an invoker cannot drift from its text.
template <typename Result, typename... Params> constexpr bool signature_fits(const char *signature)
{
    constexpr uint32_t count = sizeof...(Params);
    // The trailing NONE keeps the array from having zero size when an invoker has no parameters.
    const uint32_t kinds[count + 1] = {kind_of<Params>()..., INTROSPECTION_TYPE_NONE};
    IntrospectionType result{};
    // Sized count + 1 for the same reason; read still counts every parameter of the text, even
    // past the capacity, so a longer text fails the read != count test.
    IntrospectionType parameters[count + 1] = {};
    uint32_t read = 0;
    const char *where = nullptr;

    // "%%sp" against RuntimeString *, void * reads no result and two parameters, s as STRING and p
    // as PTR, so it fits; an extra code or an array result would not.
    if (count > MAX_PARAMETERS ||
        intro_read_signature(signature, &result, parameters, count + 1, &read, &where) ||
        read != count || result.kind != kind_of<Result>() || result.dimensions)
        return false;
    for (uint32_t i = 0; i < count; i++)
        if (parameters[i].kind != kinds[i] || parameters[i].byReference ||
            parameters[i].dimensions)
            return false;
    return true;
}

static const char *family_name(bool shared)
{
    // Also the prefix of each message and the name under which the exported invokers probe.
    return shared ? "Introspection.InvokeShared" : "Introspection.Invoke";
}

// True when `object` is of the class, or carries the interface, that the
// type code names. *missing is set when no class of that name exists.
static bool object_fits(const RuntimeObject *object, const IntrospectionType *type, bool *missing)
{
    // The name in a type code is not zero-terminated within the signature text, so it is copied
    // here before the class lookup.
    char name[128];
    const ClassTable *cls = nullptr;

    *missing = true;
    // A name of 128 characters or more fails with *missing still true, as if no such class
    // existed.
    if (type->nameLength >= sizeof name)
        return false;
    memcpy(name, type->name, type->nameLength);
    name[type->nameLength] = '\0';
    cls = rt_lookup_class(name);
    if (!cls)
        return false;
    *missing = false;
    // An interface is tested through the object's class's interfaces rather than with rt_is_a.
    if (cls->kindFlags == CLASS_KIND_INTERFACE)
        return rt_find_interface(object->cls, cls) != nullptr;
    return rt_is_a(object, cls);
}

// Converts element `index` to its parameter's type, or raises
// TypeMismatchException and gives false.
static bool convert_argument(const char *family, const char *signature, uint32_t index,
                             const IntrospectionType *type, RuntimeObject *value, Argument *out)
{
    // The box is read only in cases where the kind names a box of that sort; a nil element or a
    // non-box object matches no box kind.
    const RuntimeVariant *box = (const RuntimeVariant *)value;
    const int kind = intro_variant_kind(value);
    bool missing = false;
    char described[160];

    // Each type accepts only its own variant kind: an Int64 box does not fill a Boolean parameter,
    // and no value is converted between kinds.
    switch (type->kind) {
    case INTROSPECTION_TYPE_BOOLEAN:
        if (kind == VARIANT_KIND_BOOLEAN) {
            out->boolean = box->value.boolean;
            return true;
        }
        break;
    case INTROSPECTION_TYPE_INT64:
        if (kind == VARIANT_KIND_INT64) {
            out->int64 = box->value.int64;
            return true;
        }
        break;
    case INTROSPECTION_TYPE_STRING:
        if (kind == VARIANT_KIND_TEXT) {
            out->text = box->value.text;
            return true;
        }
        break;
    case INTROSPECTION_TYPE_PTR:
        // A nil element stands for a nil pointer.
        if (kind == VARIANT_KIND_PTR || kind == VARIANT_KIND_NIL) {
            out->ptr = kind == VARIANT_KIND_NIL ? nullptr : box->value.ptr;
            return true;
        }
        break;
    case INTROSPECTION_TYPE_OBJECT:
        // A nil element and an object box holding nil both give a nil object, with no class test.
        if (kind == VARIANT_KIND_NIL || (kind == VARIANT_KIND_OBJECT && !box->value.object)) {
            out->object = nullptr;
            return true;
        }
        if (kind == VARIANT_KIND_OBJECT && object_fits(box->value.object, type, &missing)) {
            out->object = box->value.object;
            return true;
        }
        break;
    default:
        break;
    }
    // For "%%o<TrayItem>" the message reads "argument 1 must be of type TrayItem, not ...", and "
    // (there is no class TrayItem)" is added when object_fits found no such class.
    if (type->kind == INTROSPECTION_TYPE_OBJECT)
        rt_raise_format(intro_type_mismatch_class(),
                        "%s \"%s\": argument %u must be of type %.*s, not %s%s%.*s%s", family,
                        signature, index + 1, (int)type->nameLength, type->name,
                        intro_describe_value(value, described, sizeof described),
                        missing ? " (there is no class " : "", missing ? (int)type->nameLength : 0,
                        missing ? type->name : "", missing ? ")" : "");
    else
        rt_raise_format(intro_type_mismatch_class(),
                        "%s \"%s\": argument %u must be of type %s, not %s", family, signature,
                        index + 1, intro_type_name(type->kind),
                        intro_describe_value(value, described, sizeof described));
    return false;
}

// Converts the array's elements to the signature's parameter types, or
// raises and gives false. Nothing is called unless every element converts.
static bool prepare_arguments(bool shared, const char *signature, RuntimeObject *arguments,
                              Argument *values, uint32_t count)
{
    const char *family = family_name(shared);
    IntrospectionType result{};
    IntrospectionType types[MAX_PARAMETERS];
    RuntimeVariantArray *array = nullptr;
    uint32_t given = 0;
    // The text is parsed again on each call; intro_parse_signature raises for a malformed text
    // itself, so a negative count only returns.
    int32_t read = intro_parse_signature(family, signature, &result, types, MAX_PARAMETERS);

    if (read < 0)
        return false;
    // Compares the text's parameter count with the count of C parameters in the invoker.
    if ((uint32_t)read != count) {
        rt_raise_format(rt_class_runtime_exception(),
                        "%s \"%s\": the invoker takes %u parameters, its text %d", family,
                        signature, count, read);
        return false;
    }
    // A nil array counts as zero arguments; invoke has already raised for a nil array when
    // parameters are expected.
    if (arguments) {
        array = intro_variant_array(arguments, family);
        if (!array)
            return false;
        given = array->count;
    }
    // For "%%sp", an array of three elements raises "2 arguments expected, 3 given".
    if (given != count) {
        rt_raise_format(intro_type_mismatch_class(), "%s \"%s\": %u arguments expected, %u given",
                        family, signature, count, given);
        return false;
    }
    // Stops at the first element that fails; the values already converted are left unused.
    for (uint32_t i = 0; i < count; i++)
        if (!convert_argument(family, signature, i, &types[i], array->items[i], &values[i]))
            return false;
    return true;
}

// The result as a variant, for the result types that the invokers have. An
// object result comes as a new reference: the box takes its own, and the
// call's is released.
static RuntimeObject *box_result(uint8_t value)
{
    // Zeroed, so only the member set below carries a value.
    RuntimeVariant box{};
    box.value.boolean = value;
    return intro_new_variant(VARIANT_KIND_BOOLEAN, &box);
}

static RuntimeObject *box_result(int64_t value)
{
    RuntimeVariant box{};
    box.value.int64 = value;
    return intro_new_variant(VARIANT_KIND_INT64, &box);
}

// A nil object is no value: the result is nil.
static RuntimeObject *box_result(RuntimeObject *value)
{
    RuntimeVariant box{};
    RuntimeObject *variant = nullptr;
    box.value.object = value;
    // A nil result makes no box; a result that was boxed is still released, since the box holds
    // its own reference.
    if (value)
        variant = intro_new_variant(VARIANT_KIND_OBJECT, &box);
    rt_unlock_object(value);
    return variant;
}

// A call that failed may still have returned a reference.
template <typename Result> static void release_result(Result value)
{
    // Only an object result carries a reference to drop.
    if constexpr (std::is_same_v<Result, RuntimeObject *>)
        rt_unlock_object(value);
    else
        (void)value;
}

template <bool Shared, typename Result, typename... Params, size_t... I>
static RuntimeObject *call(RuntimeCode function, RuntimeObject *object, const Argument *values,
                           std::index_sequence<I...>)
{
    using Function = std::conditional_t<Shared, Result (*)(Params...),
                                        Result (*)(RuntimeObject *, Params...)>;
    Function entry = reinterpret_cast<Function>(function);

    (void)values;
    if constexpr (std::is_void_v<Result>) {
        if constexpr (Shared)
            entry(pick<Params>(values[I])...);
        else
            entry(object, pick<Params>(values[I])...);
        return nullptr;
    } else {
        Result value;
        if constexpr (Shared)
            value = entry(pick<Params>(values[I])...);
        else
            value = entry(object, pick<Params>(values[I])...);
        // An exception raised by the entry point discards the result, releasing it if it is an
        // object, and nothing is boxed.
        if (rt_current_exception()) {
            release_result(value);
            return nullptr;
        }
        return box_result(value);
    }
}

// The invoker's frame: references on the object and the array for the call,
// then the checks, the conversions, the call, and the result.
template <bool Shared, typename Result, typename... Params>
static RuntimeObject *invoke(const char *signature, RuntimeCode function, RuntimeObject *object,
                             RuntimeObject *arguments)
{
    constexpr uint32_t count = sizeof...(Params);
    // count + 1 again avoids an array of zero size.
    Argument values[count + 1] = {};
    RuntimeObject *result = nullptr;

    // Both references are taken before any check, so every exit below has the same pair to give
    // back.
    rt_lock_object(object);
    rt_lock_object(arguments);
    rt_stack_check();
    // An exception already pending stops the call before anything is checked or converted.
    if (rt_current_exception())
        goto failure;
    // A nil function, a nil object for an instance invoker, or a nil array when parameters are
    // expected each raise the nil-object exception.
    if (!function || (!Shared && !object) || (count && !arguments)) {
        rt_raise_nil();
        goto failure;
    }
    if (!prepare_arguments(Shared, signature, arguments, values, count))
        goto failure;
    result = call<Shared, Result, Params...>(function, object, values,
                                             std::index_sequence_for<Params...>{});
    // Also catches a boxing failure, which answers nil with its exception pending.
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(object);
    rt_unlock_object(arguments);
    return result;

failure:
    // Every jump arrives here with the object and the array still locked from the top of the
    // frame.
    rt_leave(result, object, arguments);
    return nullptr;
}

/*
 * The invokers: X(symbol, shared, signature text, result type, parameter
 * types...). Each is checked at compile time against its text.
 */
#define INTROSPECTION_INVOKERS(X)                                                               \
    X(Introspection_Invoke_Empty, false, "%%", void)                                            \
    X(Introspection_Invoke_Boolean, false, "%%b", void, uint8_t)                                \
    X(Introspection_Invoke_Int64, false, "%%i8", void, int64_t)                                 \
    X(Introspection_Invoke_Ptr, false, "%%p", void, void *)                                     \
    X(Introspection_Invoke_StringPtr, false, "%%sp", void, RuntimeString *, void *)             \
    X(Introspection_Invoke_StringPtrPtr, false, "%%spp", void, RuntimeString *, void *, void *) \
    X(Introspection_Invoke_StringInt64Int64Boolean, false, "%%si8i8b", void, RuntimeString *,   \
      int64_t, int64_t, uint8_t)                                                                \
    X(Introspection_Invoke_Int64Int64Int64Int64Int64StringStringString, false,                  \
      "%%i8i8i8i8i8sss", void, int64_t, int64_t, int64_t, int64_t, int64_t, RuntimeString *,    \
      RuntimeString *, RuntimeString *)                                                         \
    X(Introspection_Invoke_FolderItem, false, "%%o<FolderItem>", void, RuntimeObject *)         \
    X(Introspection_Invoke_TrayItem, false, "%%o<TrayItem>", void, RuntimeObject *)             \
    X(Introspection_Invoke_Pollable, false, "%%o<_Pollable>", void, RuntimeObject *)            \
    X(Introspection_Invoke_TrayItemAsBoolean, false, "%b%o<TrayItem>", uint8_t, RuntimeObject *) \
    X(Introspection_Invoke_StringAsBoolean, false, "%b%s", uint8_t, RuntimeString *)            \
    X(Introspection_Invoke_AsInt64, false, "%i8%", int64_t)                                     \
    X(Introspection_Invoke_Int64AsWindow, false, "%o<Window>%i8", RuntimeObject *, int64_t)     \
    X(Introspection_InvokeShared_Boolean, true, "%%b", void, uint8_t)

// The body of each invoker, called by Introspection_GenericInvoker past the
// exported entry point's probe record.
#define DEFINE_INVOKER_BODY(symbol, shared, signature, Result, ...)                              \
    static_assert(signature_fits<Result __VA_OPT__(, ) __VA_ARGS__>(signature),                 \
                  #symbol " does not fit its signature text " signature);                        \
    static RuntimeObject *symbol##_body(RuntimeCode function, RuntimeObject *object,             \
                                        RuntimeObject *arguments)                                \
    {                                                                                            \
        return invoke<shared, Result __VA_OPT__(, ) __VA_ARGS__>(signature, function, object,   \
                                                                  arguments);                    \
    }
// Each row becomes a compile-time fit check and a static body named after the symbol with "_body".
INTROSPECTION_INVOKERS(DEFINE_INVOKER_BODY)
#undef DEFINE_INVOKER_BODY

extern "C" {

// The exported invoker probes under its family's name, then runs the same body that
// intro_call_invoker reaches directly.
#define DEFINE_INVOKER(symbol, shared, signature, ...)                                           \
    FRAMEWORK_API RuntimeObject *symbol(RuntimeCode function, RuntimeObject *object,             \
                                        RuntimeObject *arguments)                                \
    {                                                                                            \
        if (rt_probe(family_name(shared), 1, 1, function, object, arguments) !=                  \
            RUNTIME_PROBE_PASS)                                                                  \
            return nullptr;                                                                      \
        return symbol##_body(function, object, arguments);                                       \
    }
INTROSPECTION_INVOKERS(DEFINE_INVOKER)
#undef DEFINE_INVOKER

} // extern "C"

// invoker is the exported symbol that method records hold; body is the static function behind it,
// used to skip the probe.
struct InvokerEntry {
    const char *signature;
    bool shared;
    IntrospectionInvoker invoker;
    IntrospectionInvoker body;
};

static constexpr InvokerEntry invoker_registry[] = {
#define INVOKER_ENTRY(symbol, shared, signature, ...) {signature, shared, symbol, symbol##_body},
    INTROSPECTION_INVOKERS(INVOKER_ENTRY)
#undef INVOKER_ENTRY
};

// Equal only when both texts end at the same place, like strcmp answering zero.
constexpr bool same_text(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

// One invoker per text and family: a lookup by text must find the one.
constexpr bool registry_is_unique()
{
    // Compares each entry with every other at compile time; the same text in the two families is
    // allowed, as "%%b" is.
    for (const InvokerEntry &a : invoker_registry)
        for (const InvokerEntry &b : invoker_registry)
            if (&a != &b && a.shared == b.shared && same_text(a.signature, b.signature))
                return false;
    return true;
}
static_assert(registry_is_unique(), "two invokers of one family serve the same signature text");

// An exact text match within the family; any nonzero shared selects the shared family.
IntrospectionInvoker intro_invoker_for(const char *signature, uint8_t shared)
{
    if (!signature)
        return nullptr;
    for (const InvokerEntry &entry : invoker_registry)
        if (entry.shared == (shared != 0) && strcmp(entry.signature, signature) == 0)
            return entry.invoker;
    return nullptr;
}

RuntimeObject *intro_call_invoker(RuntimeCode invoker, RuntimeCode function, RuntimeObject *object,
                                  RuntimeObject *arguments)
{
    // The framework's own invokers are recognised by address and their body is called past the
    // probe; any other pointer is called as it is.
    for (const InvokerEntry &entry : invoker_registry)
        if ((RuntimeCode)entry.invoker == invoker)
            return entry.body(function, object, arguments);
    return ((IntrospectionInvoker)invoker)(function, object, arguments);
}

extern "C" {

FRAMEWORK_API IntrospectionInvoker Introspection_InvokerFor(const char *signature, uint8_t shared)
{
    IntrospectionInvoker invoker = nullptr;

    if (rt_probe("Introspection.InvokerFor", 1, 0, signature, shared) != RUNTIME_PROBE_PASS)
        return nullptr;
    invoker = intro_invoker_for(signature, shared);
    // A nil text is named as nil, without quotes; any other appears in quotes.
    if (!invoker)
        rt_raise_format(rt_class_runtime_exception(), "no %s invoker serves the signature text %s%s%s",
                        shared ? "shared" : "instance", signature ? "\"" : "",
                        signature ? signature : "nil", signature ? "\"" : "");
    return invoker;
}

} // extern "C"
