/*
 * The introspection's inner interface: the type-code reader (usable at
 * compile time, so that each generic invoker is checked against its own
 * signature text), the variant boxes and the invoker registry.
 */
#ifndef FRAMEWORK_INTROSPECTION_INTERNAL_H
#define FRAMEWORK_INTROSPECTION_INTERNAL_H

#include "framework/introspection.h"
#include "internal.h"

/* ---- the type-code table ---------------------------------------------------- */

struct IntroTypeRow {
    uint32_t kind;
    char letter;
    uint8_t size;      /* the size digits' value; 0: the letter takes none */
    uint8_t nameRule;  /* IntrospectionNameRule */
    const char *fixedName;
    const char *typeName;
};

inline constexpr IntroTypeRow intro_type_rows[] = {
#define INTRO_TYPE_ROW(kind, letter, size, rule, fixed, name) \
    {INTROSPECTION_TYPE_##kind, letter, size, INTROSPECTION_NAME_##rule, fixed, name},
    INTROSPECTION_TYPE_CODES(INTRO_TYPE_ROW)
#undef INTRO_TYPE_ROW
};

static_assert(sizeof intro_type_rows / sizeof intro_type_rows[0] + 1 == INTROSPECTION_TYPE_KIND_COUNT,
              "one row per type kind");

/* ---- the reader ------------------------------------------------------------- */

constexpr bool intro_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool intro_same_text(const char *a, uint32_t length, const char *b)
{
    uint32_t i = 0;
    for (; i < length; i++)
        if (b[i] == '\0' || a[i] != b[i])
            return false;
    return b[i] == '\0';
}

/* Reads up to three digits (no code needs more) into *value; the count read,
 * or -1 when a fourth digit follows. */
constexpr int intro_read_number(const char **cursor, uint32_t *value)
{
    int digits = 0;
    *value = 0;
    while (intro_is_digit(**cursor)) {
        if (++digits > 3)
            return -1;
        *value = *value * 10 + (uint32_t)(**cursor - '0');
        (*cursor)++;
    }
    return digits;
}

/*
 * Reads the one type code that starts at `text` (zero-terminated) and sets
 * *next just past it: "&", then "A" and digits, then one character and the
 * digits after it, then a bracketed name up to its matching ">". A result's
 * code takes no "&". Returns nil when the code is well formed, else the
 * reason (a constant text); *next then points at the offending character.
 */
constexpr const char *intro_read_type_code(const char *text, bool isResult, IntrospectionType *type,
                                           const char **next)
{
    const char *p = text;
    uint32_t size = 0;
    int sizeDigits = 0;
    char letter = '\0';
    uint32_t rowIndex = 0;
    bool found = false;
    bool letterKnown = false;

    *type = IntrospectionType{};
    *next = p;
    if (*p == '&') {
        if (isResult)
            return "a result cannot be passed by reference (\"&\")";
        type->byReference = 1;
        *next = ++p;
    }
    if (*p == 'A') {
        uint32_t dimensions = 0;
        *next = ++p;
        int digits = intro_read_number(&p, &dimensions);
        if (digits == 0)
            return "\"A\" must be followed by the number of dimensions";
        if (digits < 0 || dimensions == 0)
            return "the number of dimensions must be 1 to 999";
        type->dimensions = dimensions;
        *next = p;
    }
    letter = *p;
    if (letter == '\0' || letter == '%')
        return "a type letter is missing";
    *next = ++p;
    sizeDigits = intro_read_number(&p, &size);
    if (sizeDigits < 0)
        return "the size digits are too long";

    if (*p == '<') {
        const char *name = p + 1;
        int depth = 1;
        for (p = name; *p && depth > 0; p++) {
            if (*p == '<')
                depth++;
            else if (*p == '>')
                depth--;
        }
        if (depth > 0) {
            *next = name - 1;
            return "the name in angle brackets has no closing \">\"";
        }
        type->name = name;
        type->nameLength = (uint32_t)(p - 1 - name);
        if (type->nameLength == 0) {
            *next = name - 1;
            return "the name in angle brackets is empty";
        }
    }

    // By index rather than by pointer: a null test of a pointer into the
    // table is not a constant expression under the sanitizers.
    for (uint32_t i = 0; i < sizeof intro_type_rows / sizeof intro_type_rows[0] && !found; i++) {
        const IntroTypeRow &candidate = intro_type_rows[i];
        if (candidate.letter != letter)
            continue;
        letterKnown = true;
        if (candidate.nameRule == INTROSPECTION_NAME_FIXED)
            found = type->name && intro_same_text(type->name, type->nameLength, candidate.fixedName);
        else
            found = candidate.size == size && (candidate.size != 0 || sizeDigits == 0);
        if (found)
            rowIndex = i;
    }
    *next = text;
    if (!letterKnown)
        return "unknown type letter";
    if (!found && letter == '?')
        return "\"?\" must name CString, PString, WString, CFStringRef, WindowPtr or OSType";
    if (!found)
        return sizeDigits ? "no such size for this type letter" : "this type letter needs its size";
    if (intro_type_rows[rowIndex].nameRule == INTROSPECTION_NAME_NONE && type->name)
        return "this type takes no name in angle brackets";
    if (intro_type_rows[rowIndex].nameRule == INTROSPECTION_NAME_CLASS && !type->name)
        return "an object type needs its class in angle brackets";

    type->kind = intro_type_rows[rowIndex].kind;
    type->code = text;
    type->codeLength = (uint32_t)(p - text);
    *next = p;
    return nullptr;
}

/*
 * Reads a whole signature text: the result, then the parameters, of which
 * the first `capacity` are stored. Returns nil and sets *count, or the
 * reason the text is malformed and, in *where, the offending position.
 */
constexpr const char *intro_read_signature(const char *signature, IntrospectionType *result,
                                           IntrospectionType *parameters, uint32_t capacity,
                                           uint32_t *count, const char **where)
{
    const char *p = signature;
    const char *reason = nullptr;
    IntrospectionType parameter{};

    *count = 0;
    *where = p;
    *result = IntrospectionType{};
    if (!p)
        return "there is no signature text";
    if (*p != '%')
        return "a signature text begins with \"%\"";
    p++;
    if (*p != '%') {
        reason = intro_read_type_code(p, true, result, &p);
        if (reason) {
            *where = p;
            return reason;
        }
        if (*p != '%') {
            *where = p;
            return *p ? "the result is one type code, followed by \"%\""
                      : "the \"%\" before the parameters is missing";
        }
    }
    p++;
    while (*p) {
        if (*p == '%') {
            *where = p;
            return "a signature text holds only two \"%\"";
        }
        reason = intro_read_type_code(p, false, &parameter, &p);
        if (reason) {
            *where = p;
            return reason;
        }
        if (*count < capacity)
            parameters[*count] = parameter;
        (*count)++;
    }
    return nullptr;
}

/* intro_read_signature for the framework's code: a malformed text raises a
 * RuntimeException whose message begins with `context` (nil: none) and
 * gives -1. Otherwise the number of parameters. */
RT_HIDDEN int32_t intro_parse_signature(const char *context, const char *signature,
                                        IntrospectionType *result, IntrospectionType *parameters,
                                        uint32_t capacity);
/* Introspection_TypeName without the probe. */
RT_HIDDEN const char *intro_type_name(uint32_t kind);

/* ---- variants and arrays ---------------------------------------------------- */

/* The class of the variant boxes of `kind` (VARIANT_KIND_BOOLEAN ...). */
RT_HIDDEN ClassTable *intro_variant_class(uint32_t kind);
RT_HIDDEN ClassTable *intro_variant_array_class(void);
RT_HIDDEN ClassTable *intro_type_mismatch_class(void);
/* The kind of a variant: VARIANT_KIND_NIL for nil, -1 for an object that is
 * not a variant box. */
RT_HIDDEN int intro_variant_kind(const RuntimeObject *variant);
/* A new box of `kind`; a text or object in it gets the box's own reference.
 * Nil with an exception pending on failure. */
RT_HIDDEN RuntimeObject *intro_new_variant(uint32_t kind, const RuntimeVariant *value);
RT_HIDDEN RuntimeObject *intro_new_variant_array(uint32_t count);
/* The array's record, or nil with TypeMismatchException pending when
 * `array` is not a VariantArray (nil: the nil-object exception). */
RT_HIDDEN RuntimeVariantArray *intro_variant_array(RuntimeObject *array, const char *operation);
/* What a value is, for messages: "an Int64", "nil", "a Shell" (the object
 * in an object box), "not a variant but a Shell"; may be written into
 * `buffer`. */
RT_HIDDEN const char *intro_describe_value(const RuntimeObject *value, char *buffer, size_t size);

/* ---- invokers --------------------------------------------------------------- */

/* The invoker of the framework for a signature text, or nil. */
RT_HIDDEN IntrospectionInvoker intro_invoker_for(const char *signature, uint8_t shared);
/* Calls an invoker. The framework's own are called past their probe
 * record, any other directly. */
RT_HIDDEN RuntimeObject *intro_call_invoker(RuntimeCode invoker, RuntimeCode function,
                                            RuntimeObject *object, RuntimeObject *arguments);
RT_HIDDEN RuntimeObject *intro_generic_invoke(const MethodRecord *record, RuntimeObject *object,
                                              RuntimeObject *arguments);

#endif
