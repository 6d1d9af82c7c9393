/*
 * The framework's introspection: what a class's own method list and class
 * attributes say about it, the reader of the signature texts in method
 * records, and calling a method through its record's generic invoker.
 *
 * Values cross into and out of an invocation as variants: small objects of
 * the variant box classes ("VariantBoolean", "VariantInt64", "VariantDouble",
 * "VariantText", "VariantObject", "VariantPtr"), each holding one value of its
 * type, and nil for no value. The arguments of a call are a "VariantArray".
 *
 * Ownership follows runtime.h: arguments are borrowed; a function that
 * returns an object returns a new reference unless it says "borrowed". The
 * method and attribute lists are framework allocations, not objects: each is
 * one block, freed with its release call. They point into class tables,
 * which live for the process, and hold no reference of any kind.
 */
#ifndef FRAMEWORK_INTROSPECTION_H
#define FRAMEWORK_INTROSPECTION_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- type codes ------------------------------------------------------------ */

/*
 * A signature text: "%", the result's type code (empty: no result), "%", the
 * parameters' type codes one after another. The object of an instance method
 * is not listed. A type code is: an optional "&" (by reference; parameters
 * only), an optional "A" and digits (an array of that many dimensions), a
 * type letter with the size digits of a number type, and a name in angle
 * brackets, which may itself hold angle brackets.
 *
 * The type codes, one row each: X(KIND, letter, size, name rule, fixed name,
 * type name). The name rule says what a bracketed name after the code is:
 *   NONE  the code takes none;
 *   ENUM  optional: an enumeration of that integer type;
 *   CLASS required: the class or interface of an object;
 *   FIXED required, and it is the fixed name: it picks the type.
 */
#define INTROSPECTION_TYPE_CODES(X)                              \
    X(BOOLEAN, 'b', 0, NONE, 0, "Boolean")                       \
    X(INT8, 'i', 1, ENUM, 0, "Int8")                             \
    X(INT16, 'i', 2, ENUM, 0, "Int16")                           \
    X(INT32, 'i', 4, ENUM, 0, "Int32")                           \
    X(INT64, 'i', 8, ENUM, 0, "Int64")                           \
    X(UINT8, 'u', 1, ENUM, 0, "UInt8")                           \
    X(UINT16, 'u', 2, ENUM, 0, "UInt16")                         \
    X(UINT32, 'u', 4, ENUM, 0, "UInt32")                         \
    X(UINT64, 'u', 8, ENUM, 0, "UInt64")                         \
    X(SINGLE, 'f', 4, NONE, 0, "Single")                         \
    X(DOUBLE, 'f', 8, NONE, 0, "Double")                         \
    X(CURRENCY, 'e', 0, NONE, 0, "Currency")                     \
    X(COLOR, 'c', 0, NONE, 0, "Color")                           \
    X(STRING, 's', 0, NONE, 0, "String")                         \
    X(TEXT, 'y', 0, NONE, 0, "Text")                             \
    X(AUTO, 'x', 0, NONE, 0, "Auto")                             \
    X(VARIANT, 'v', 0, NONE, 0, "Variant")                       \
    X(PTR, 'p', 0, NONE, 0, "Ptr")                               \
    X(CSTRING, '?', 0, FIXED, "CString", "CString")              \
    X(PSTRING, '?', 0, FIXED, "PString", "PString")              \
    X(WSTRING, '?', 0, FIXED, "WString", "WString")              \
    X(CFSTRINGREF, '?', 0, FIXED, "CFStringRef", "CFStringRef")  \
    X(WINDOWPTR, '?', 0, FIXED, "WindowPtr", "WindowPtr")        \
    X(OSTYPE, '?', 0, FIXED, "OSType", "OSType")                 \
    X(OBJECT, 'o', 0, CLASS, 0, "Object")

typedef enum IntrospectionTypeKind {
    INTROSPECTION_TYPE_NONE = 0, /* no type: the result of a method that returns nothing */
#define INTROSPECTION_TYPE_ENUMERATOR(kind, letter, size, rule, fixed, name) INTROSPECTION_TYPE_##kind,
    INTROSPECTION_TYPE_CODES(INTROSPECTION_TYPE_ENUMERATOR)
#undef INTROSPECTION_TYPE_ENUMERATOR
    INTROSPECTION_TYPE_KIND_COUNT
} IntrospectionTypeKind;

typedef enum IntrospectionNameRule {
    INTROSPECTION_NAME_NONE = 0,
    INTROSPECTION_NAME_ENUM = 1,
    INTROSPECTION_NAME_CLASS = 2,
    INTROSPECTION_NAME_FIXED = 3,
} IntrospectionNameRule;

/* One type code as read from a signature text. The texts point into the
 * signature text and are not zero-terminated. */
typedef struct IntrospectionType {
    uint32_t kind;        /* IntrospectionTypeKind */
    uint32_t dimensions;  /* 0: not an array */
    uint8_t byReference;  /* the code began with "&" */
    const char *code;     /* the whole code */
    uint32_t codeLength;
    uint32_t nameLength;
    const char *name;     /* the name in angle brackets, without them; nil when none */
} IntrospectionType;

/* The name of a type kind ("Int64", "Object"); "" for INTROSPECTION_TYPE_NONE. */
FRAMEWORK_API const char *Introspection_TypeName(uint32_t kind);

/* Reads a signature text: the result's type into *result (kind NONE when the
 * method returns nothing), the first `capacity` parameter types into
 * `parameters` (nil when `capacity` is 0). Returns the number of parameters,
 * which may exceed `capacity`; or -1 with a RuntimeException pending when the
 * text is malformed, whose message quotes the text and says what is wrong at
 * which position. */
FRAMEWORK_API int32_t Introspection_ReadSignature(const char *signature, IntrospectionType *result,
                                                  IntrospectionType *parameters,
                                                  uint32_t capacity);

/* ---- variants ------------------------------------------------------------- */

typedef enum VariantKind {
    VARIANT_KIND_NIL = 0, /* nil: no value */
    VARIANT_KIND_BOOLEAN = 1,
    VARIANT_KIND_INT64 = 2,
    VARIANT_KIND_DOUBLE = 3,
    VARIANT_KIND_TEXT = 4,
    VARIANT_KIND_OBJECT = 5,
    VARIANT_KIND_PTR = 6,
} VariantKind;

/* A variant box: an object of one of the variant box classes. A box never
 * changes its value. A text or object in a box holds a reference of the box's
 * own. */
typedef struct RuntimeVariant {
    RuntimeObject header;
    union {
        uint8_t boolean;
        int64_t int64;
        double real;
        RuntimeString *text;
        RuntimeObject *object;
        void *ptr;
    } value;
} RuntimeVariant;

FRAMEWORK_API RuntimeObject *RuntimeNewVariantBoolean(uint8_t value); /* any non-zero: True (1) */
FRAMEWORK_API RuntimeObject *RuntimeNewVariantInt64(int64_t value);
FRAMEWORK_API RuntimeObject *RuntimeNewVariantDouble(double value);
FRAMEWORK_API RuntimeObject *RuntimeNewVariantText(RuntimeString *value);
FRAMEWORK_API RuntimeObject *RuntimeNewVariantObject(RuntimeObject *value);
FRAMEWORK_API RuntimeObject *RuntimeNewVariantPtr(void *value);
/* The kind of a variant: VARIANT_KIND_NIL for nil. An object that is not a
 * variant box raises TypeMismatchException and gives VARIANT_KIND_NIL. */
FRAMEWORK_API uint32_t RuntimeVariantKind(const RuntimeObject *variant);

/* An array of variants: `count` elements, each a variant box or nil, each
 * holding a reference of the array's own. */
typedef struct RuntimeVariantArray {
    RuntimeObject header;
    uint32_t count;
    RuntimeObject **items;
} RuntimeVariantArray;

/* A new array of `count` nil elements. */
FRAMEWORK_API RuntimeObject *RuntimeNewVariantArray(uint32_t count);
/* Stores `value` (a variant box or nil) at `index`, releasing the element
 * that was there. An index out of bounds raises a RuntimeException, a value
 * that is no variant TypeMismatchException. */
FRAMEWORK_API void RuntimeVariantArraySet(RuntimeObject *array, uint32_t index,
                                          RuntimeObject *value);
/* The element at `index`, borrowed. */
FRAMEWORK_API RuntimeObject *RuntimeVariantArrayAt(RuntimeObject *array, uint32_t index);
FRAMEWORK_API uint32_t RuntimeVariantArrayCount(RuntimeObject *array);

/* The class "TypeMismatchException", a subclass of RuntimeException: a value
 * that cannot be converted to the type it must have. */
FRAMEWORK_API ClassTable *TypeMismatchException_Lookup(void);

/* ---- generic invokers ----------------------------------------------------- */

/*
 * An invoker calls an entry point of one signature text with arguments given
 * as variants: the object first (instance invokers, family
 * "Introspection.Invoke") or none (shared invokers,
 * "Introspection.InvokeShared"), then the array's elements converted to the
 * parameter types in order. It returns the result as a variant, or nil when
 * the signature has no result (or the result is a nil object).
 *
 * A nil object for an instance invoker, and a nil array for a signature with
 * parameters, raise the nil-object exception. An element that cannot be
 * converted to its parameter's type, and too few or too many elements, raise
 * TypeMismatchException; nothing is called then. A nil element converts only
 * to a type that has a nil value: an object or a Ptr. An object argument
 * must be of the class, or carry the interface, that its type code names.
 */
typedef RuntimeObject *(*IntrospectionInvoker)(RuntimeCode function, RuntimeObject *object,
                                               RuntimeObject *arguments);

/* "%%" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Empty(RuntimeCode function,
                                                        RuntimeObject *object,
                                                        RuntimeObject *arguments);
/* "%%b" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Boolean(RuntimeCode function,
                                                          RuntimeObject *object,
                                                          RuntimeObject *arguments);
/* "%%i8" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Int64(RuntimeCode function,
                                                        RuntimeObject *object,
                                                        RuntimeObject *arguments);
/* "%%p" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Ptr(RuntimeCode function, RuntimeObject *object,
                                                      RuntimeObject *arguments);
/* "%%sp" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_StringPtr(RuntimeCode function,
                                                            RuntimeObject *object,
                                                            RuntimeObject *arguments);
/* "%%spp" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_StringPtrPtr(RuntimeCode function,
                                                               RuntimeObject *object,
                                                               RuntimeObject *arguments);
/* "%%si8i8b" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_StringInt64Int64Boolean(RuntimeCode function,
                                                                          RuntimeObject *object,
                                                                          RuntimeObject *arguments);
/* "%%i8i8i8i8i8sss" */
FRAMEWORK_API RuntimeObject *
Introspection_Invoke_Int64Int64Int64Int64Int64StringStringString(RuntimeCode function,
                                                                 RuntimeObject *object,
                                                                 RuntimeObject *arguments);
/* "%%o<FolderItem>" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_FolderItem(RuntimeCode function,
                                                             RuntimeObject *object,
                                                             RuntimeObject *arguments);
/* "%%o<TrayItem>" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_TrayItem(RuntimeCode function,
                                                           RuntimeObject *object,
                                                           RuntimeObject *arguments);
/* "%%o<_Pollable>" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Pollable(RuntimeCode function,
                                                           RuntimeObject *object,
                                                           RuntimeObject *arguments);
/* "%b%o<TrayItem>" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_TrayItemAsBoolean(RuntimeCode function,
                                                                    RuntimeObject *object,
                                                                    RuntimeObject *arguments);
/* "%b%s" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_StringAsBoolean(RuntimeCode function,
                                                                  RuntimeObject *object,
                                                                  RuntimeObject *arguments);
/* "%i8%" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_AsInt64(RuntimeCode function,
                                                          RuntimeObject *object,
                                                          RuntimeObject *arguments);
/* "%o<Window>%i8" */
FRAMEWORK_API RuntimeObject *Introspection_Invoke_Int64AsWindow(RuntimeCode function,
                                                                RuntimeObject *object,
                                                                RuntimeObject *arguments);
/* "%%b", shared */
FRAMEWORK_API RuntimeObject *Introspection_InvokeShared_Boolean(RuntimeCode function,
                                                                RuntimeObject *object,
                                                                RuntimeObject *arguments);

/* The framework's invoker for a signature text, of the shared family when
 * `shared` is non-zero. A text that no invoker of that family serves raises
 * a RuntimeException and gives nil. */
FRAMEWORK_API IntrospectionInvoker Introspection_InvokerFor(const char *signature, uint8_t shared);

/* Introspection_GenericInvoker: calls a method record's invoker with the
 * record's function, the object and the arguments; returns the invoker's
 * result. A record without an invoker or function raises a RuntimeException. */
FRAMEWORK_API RuntimeObject *Introspection_GenericInvoker(const MethodRecord *record,
                                                          RuntimeObject *object,
                                                          RuntimeObject *arguments);

/* ---- type information ----------------------------------------------------- */

/* Introspection.TypeInfo: a class, as introspection describes it. It refers
 * to the class table, which lives for the process: it needs no release. */
typedef struct IntrospectionTypeInfo {
    ClassTable *cls;
    const char *name; /* the class's name; "" when it has none */
} IntrospectionTypeInfo;

/* Introspection.AttributeInfo: one attribute record. */
typedef struct IntrospectionAttributeInfo {
    const char *name;
    const char *value; /* the value text, or nil when the attribute has no value */
} IntrospectionAttributeInfo;

/* Introspection.MethodInfo (and its MemberInfo part): one method record. */
typedef struct IntrospectionMethodInfo {
    const char *name;
    uint32_t flags;              /* the record's METHOD_ bits */
    uint32_t parameterCount;
    ClassTable *declaringClass;  /* the class whose method list holds the record */
    const MethodRecord *record;  /* in the declaring class's table */
    IntrospectionType resultType;
    const IntrospectionType *parameterTypes;
    uint32_t attributeCount;
    const IntrospectionAttributeInfo *attributes;
} IntrospectionMethodInfo;

/* What GetMethods and GetConstructors answer: one block, freed with
 * Introspection_ReleaseMethodList. */
typedef struct IntrospectionMethodList {
    uint32_t count;
    IntrospectionMethodInfo *items;
} IntrospectionMethodList;

/* What GetAttributes answers: one block, freed with
 * Introspection_ReleaseAttributeList. */
typedef struct IntrospectionAttributeList {
    uint32_t count;
    IntrospectionAttributeInfo *items;
} IntrospectionAttributeList;

/* The type information of a class table, or of an object's class (GetType).
 * Nil raises the nil-object exception and gives 0; 1 on success. */
FRAMEWORK_API uint8_t Introspection_GetTypeInfo(ClassTable *cls, IntrospectionTypeInfo *type);
FRAMEWORK_API uint8_t Introspection_GetType(RuntimeObject *object, IntrospectionTypeInfo *type);

/*
 * TypeInfo.GetMethods, GetConstructors and GetAttributes. They read the
 * class's own tables only, never a superclass's, in table order. Records
 * with the hidden bit are skipped. The record named "Constructor" is a
 * constructor; every other record is a method. A record whose signature text
 * is malformed, or a negative attribute count, raises a RuntimeException
 * that names the class and the record. On failure: nil, with the exception
 * pending. An empty answer is a list of 0 items, never nil.
 */
FRAMEWORK_API IntrospectionMethodList *
Introspection_TypeInfo_GetMethods(const IntrospectionTypeInfo *type);
FRAMEWORK_API IntrospectionMethodList *
Introspection_TypeInfo_GetConstructors(const IntrospectionTypeInfo *type);
FRAMEWORK_API IntrospectionAttributeList *
Introspection_TypeInfo_GetAttributes(const IntrospectionTypeInfo *type);
FRAMEWORK_API void Introspection_ReleaseMethodList(IntrospectionMethodList *list); /* nil: nothing */
FRAMEWORK_API void Introspection_ReleaseAttributeList(IntrospectionAttributeList *list);

/* MemberInfo.IsPublic, IsProtected, IsPrivate; MethodInfo.IsShared. */
static inline uint8_t Introspection_MethodInfo_IsPublic(const IntrospectionMethodInfo *method)
{
    return (method->flags & METHOD_PUBLIC) != 0;
}
static inline uint8_t Introspection_MethodInfo_IsProtected(const IntrospectionMethodInfo *method)
{
    return (method->flags & METHOD_PROTECTED) != 0;
}
static inline uint8_t Introspection_MethodInfo_IsPrivate(const IntrospectionMethodInfo *method)
{
    return (method->flags & METHOD_PRIVATE) != 0;
}
static inline uint8_t Introspection_MethodInfo_IsShared(const IntrospectionMethodInfo *method)
{
    return (method->flags & METHOD_SHARED) != 0;
}

/* MethodInfo.Invoke: for an instance method, `object` must be of the
 * declaring class (nil raises the nil-object exception, another class
 * TypeMismatchException); a shared method ignores it. Then as
 * Introspection_GenericInvoker. */
FRAMEWORK_API RuntimeObject *Introspection_MethodInfo_Invoke(const IntrospectionMethodInfo *method,
                                                             RuntimeObject *object,
                                                             RuntimeObject *arguments);

/* AttributeInfo.Value: a "VariantText" of the value text, or nil when the
 * attribute has no value. */
FRAMEWORK_API RuntimeObject *Introspection_AttributeInfo_Value(
    const IntrospectionAttributeInfo *attribute);

#ifdef __cplusplus
}
#endif

#endif
