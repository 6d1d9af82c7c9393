// Signature texts: the reader's answer for callers, and its failures as
// exceptions. The reader itself is in introspection_internal.h, where the
// invokers use it at compile time too.
#include "introspection_internal.h"

// Returns the parameter count that intro_read_signature finds, or -1 with a runtime exception
// pending. On failure the message is prefixed with the context when one is given and, when a text
// exists, quotes it with the offset where reading stopped. For example, if where points at the
// sixth character, the message says "at position 5".
int32_t intro_parse_signature(const char *context, const char *signature, IntrospectionType *result,
                              IntrospectionType *parameters, uint32_t capacity)
{
    uint32_t count = 0;
    const char *where = nullptr;
    const char *reason = intro_read_signature(signature, result, parameters, capacity, &count, &where);

    if (reason) {
        if (signature)
            rt_raise_format(rt_class_runtime_exception(),
                            "%s%smalformed signature text \"%s\": %s (at position %ld)",
                            context ? context : "", context ? ": " : "", signature, reason,
                            (long)(where - signature));
        else
            rt_raise_format(rt_class_runtime_exception(), "%s%s%s", context ? context : "",
                            context ? ": " : "", reason);
        return -1;
    }
    // The count is unsigned but the answer is signed. A count above INT32_MAX would come out
    // negative, which callers take as failure, so it is raised as an error of its own.
    if (count > INT32_MAX) {
        rt_raise_format(rt_class_runtime_exception(), "%s%sa signature text of %u parameters",
                        context ? context : "", context ? ": " : "", count);
        return -1;
    }
    return (int32_t)count;
}

const char *intro_type_name(uint32_t kind)
{
    // This is a linear scan in which the first row with the kind wins. An unknown kind gives an
    // empty name, never nil.
    for (const IntroTypeRow &row : intro_type_rows)
        if (row.kind == kind)
            return row.typeName;
    return "";
}

extern "C" {

FRAMEWORK_API const char *Introspection_TypeName(uint32_t kind)
{
    if (rt_probe("Introspection.TypeName", 1, 0, kind) != RUNTIME_PROBE_PASS)
        return "";
    return intro_type_name(kind);
}

FRAMEWORK_API int32_t Introspection_ReadSignature(const char *signature, IntrospectionType *result,
                                                  IntrospectionType *parameters, uint32_t capacity)
{
    // This lets a caller pass a nil result: the result type is then written here and dropped.
    IntrospectionType ignored{};

    if (rt_probe("Introspection.ReadSignature", 1, 0, signature, result, parameters, capacity) !=
        RUNTIME_PROBE_PASS)
        return -1;
    // Parameters may be nil only when capacity is zero. That form only counts parameters, as
    // check_record also uses it.
    if (capacity && !parameters) {
        rt_raise_nil();
        return -1;
    }
    return intro_parse_signature(nullptr, signature, result ? result : &ignored, parameters,
                                 capacity);
}

} // extern "C"
