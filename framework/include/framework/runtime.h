/*
 * The runtime: reference-counted objects and texts, the pending exception,
 * class tables, object creation, delegates and the process life cycle.
 *
 * Everything here is a plain C interface: records, function pointers and
 * integers. No standard-library type crosses it.
 *
 * Naming: a member of a class that the system writes as `Class.member` is the
 * C symbol `Class_member`, with the member's own leading underscores dropped
 * (`Application.__Lookup` is `Application_Lookup`, `Application._x_SetVersionData`
 * is `Application_x_SetVersionData`). The names that the system shows as
 * text (class names, method names, plug-in entry names) keep their form.
 *
 * Ownership, on every function: a function that returns an object or text
 * "returns a new reference" (the caller owns it and must release it) unless
 * it says "borrowed". Arguments are borrowed: a callee that keeps one takes
 * its own reference.
 *
 * Threads and signals: the framework is single-threaded. It keeps one
 * pending exception for the whole process, plain (not atomic) reference
 * counts and plain global state, and takes no lock, so nothing in it is
 * thread-safe: calls into it, through every header, come from one thread at
 * a time. In a program that is the main thread, which runs RuntimeInit, the
 * initialisers, the event loop with every event handler, and RuntimeExit;
 * the framework starts no thread of its own. Only the stack check keeps its
 * state per thread (the bounds of the calling thread's stack). No framework
 * call is async-signal-safe, Quit included: a signal handler calls none of
 * them. The framework installs no signal handler; the shell plug-in ignores
 * SIGINT and SIGQUIT while it waits for a command, as system() does.
 */
#ifndef FRAMEWORK_RUNTIME_H
#define FRAMEWORK_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#if defined(FRAMEWORK_BUILDING)
#define FRAMEWORK_API __attribute__((visibility("default")))
#else
#define FRAMEWORK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ClassTable ClassTable;
typedef struct RuntimeObject RuntimeObject;
typedef struct RuntimeString RuntimeString;
typedef struct RuntimeWeakRef RuntimeWeakRef;

/* A routine of the initialiser table, a start-up hook. */
typedef void (*RuntimeRoutine)(void);
/* An entry point of any signature, stored in tables and cast at the call. */
typedef void (*RuntimeCode)(void);
/* An instance initialiser or finaliser of a class. */
typedef void (*RuntimeInstanceHook)(RuntimeObject *self);

/* ---- objects ---------------------------------------------------------- */

/* Every object starts with this header; the class's field area follows it. */
struct RuntimeObject {
    ClassTable *cls;
    int64_t refCount;
    RuntimeWeakRef *weakRefs; /* cleared when the object is destroyed */
};

/* The field area of an object: `instanceSize` bytes right after the header. */
#define RUNTIME_FIELDS(object, Type) ((Type *)((char *)(object) + sizeof(RuntimeObject)))

FRAMEWORK_API void RuntimeLockObject(RuntimeObject *object);   /* nil: nothing */
/* Drops one reference; the last one destroys the object (its finalisers run,
 * from its own class up to the root, and may leave an exception pending). */
FRAMEWORK_API void RuntimeUnlockObject(RuntimeObject *object); /* nil: nothing */
FRAMEWORK_API int64_t RuntimeObjectRefCount(const RuntimeObject *object);
/* True when the object's class is `cls` or a subclass of it. */
FRAMEWORK_API uint8_t RuntimeObjectIsA(const RuntimeObject *object, const ClassTable *cls);

/* Creates an object of `cls`: zeroed fields, one reference for the caller,
 * the instance initialisers run from the root class down. Does not run
 * `Constructor`. On failure: nil, with an exception pending. */
FRAMEWORK_API RuntimeObject *RuntimeNewObject(ClassTable *cls);
/* How many objects exist: created and not yet destroyed (not recorded by the probe). */
FRAMEWORK_API int64_t RuntimeLiveObjectCount(void);

/* ---- texts -------------------------------------------------------------- */

enum { RUNTIME_STRING_CONSTANT = 1 };

/* A reference-counted UTF-8 text. `bytes` is always zero-terminated. A
 * constant text lives in the program image: it starts with the image's own
 * reference and is never freed; releasing it below that is a fatal fault. */
struct RuntimeString {
    int64_t refCount;
    uint32_t length; /* in bytes, without the terminating zero */
    uint32_t flags;
    const char *bytes;
};

/* A constant text compiled into the program: RUNTIME_CONSTANT_STRING(kName, "text"); */
#define RUNTIME_CONSTANT_STRING(name, literal) \
    RuntimeString name = {1, (uint32_t)(sizeof(literal) - 1), RUNTIME_STRING_CONSTANT, literal}

FRAMEWORK_API void RuntimeLockString(RuntimeString *text);   /* nil: nothing */
FRAMEWORK_API void RuntimeUnlockString(RuntimeString *text); /* nil: nothing */
FRAMEWORK_API int64_t RuntimeStringRefCount(const RuntimeString *text);
/* A new text holding a copy of `length` bytes. Nil with an exception pending
 * when memory runs out. */
FRAMEWORK_API RuntimeString *RuntimeNewString(const char *bytes, uint32_t length);
/* A zero-terminated copy of a text (nil gives ""), released with RuntimeUnlockCString. */
FRAMEWORK_API const char *StringToCString(RuntimeString *text);
FRAMEWORK_API void RuntimeUnlockCString(const char *cstring);

/* ---- the pending exception ------------------------------------------------ */

/* The pending exception, borrowed, or nil: a single load. */
FRAMEWORK_API RuntimeObject *RuntimeGetCurrentException(void);
/* Hands over the pending exception with one reference and clears the slot. */
FRAMEWORK_API RuntimeObject *RuntimeTakeCurrentException(void);
/* Makes `exception` pending with a reference of the runtime's own; the caller
 * keeps its reference. Stores the new one before releasing any old one.
 * Does not unwind. */
FRAMEWORK_API void RuntimeReraiseException(RuntimeObject *exception);
/* Leaves the framework's nil-object exception pending. */
FRAMEWORK_API void RaiseNilObjectException(void);
/* Raises the stack-overflow exception when the stack is nearly used up. */
FRAMEWORK_API void RuntimeStackCheck(void);

/* A new exception object of `cls` (RuntimeException or a subclass) with a message. */
FRAMEWORK_API RuntimeObject *RuntimeNewException(ClassTable *cls, const char *message);
/* Creates an exception of `cls` with `message` and leaves it pending. */
FRAMEWORK_API void RuntimeRaiseNewException(ClassTable *cls, const char *message);
/* The message of an exception, borrowed (never nil: "" when there is none). */
FRAMEWORK_API RuntimeString *RuntimeExceptionMessage(const RuntimeObject *exception);

/* The fields of RuntimeException, which every exception class inherits. */
typedef struct RuntimeExceptionFields {
    RuntimeString *message;
    int64_t errorNumber;
} RuntimeExceptionFields;

FRAMEWORK_API ClassTable *RuntimeException_Lookup(void);
FRAMEWORK_API ClassTable *NilObjectException_Lookup(void);
FRAMEWORK_API ClassTable *StackOverflowException_Lookup(void);
FRAMEWORK_API ClassTable *OutOfMemoryException_Lookup(void);

/* ---- weak references ----------------------------------------------------- */

/* A weak reference is a slot that names an object without keeping it alive:
 * the runtime clears it when the object is destroyed (before the object's
 * finalisers run). The slot belongs to whoever made it, who frees it with
 * RuntimeFreeWeakRef, before or after the object's death. */
/* A new slot naming `object`. Nil object: nil, with the nil-object exception
 * pending; nil with an exception pending when memory runs out. */
FRAMEWORK_API RuntimeWeakRef *RuntimeNewWeakRef(RuntimeObject *object);
/* The object that the slot names, borrowed, or nil once it has died. Take a
 * reference before calling anything that could release it. */
FRAMEWORK_API RuntimeObject *RuntimeWeakRefValue(const RuntimeWeakRef *ref);
FRAMEWORK_API void RuntimeFreeWeakRef(RuntimeWeakRef *ref); /* nil: nothing */

/* The class "WeakRef": an object that holds one weak reference, for code that
 * keeps weak references in objects. */
FRAMEWORK_API ClassTable *WeakRef_Lookup(void);
/* A new WeakRef object naming `target`. */
FRAMEWORK_API RuntimeObject *RuntimeCreateWeakRef(RuntimeObject *target);
/* WeakRef.Value: the target (a new reference), or nil once it has died. */
FRAMEWORK_API RuntimeObject *WeakRef_Value(RuntimeObject *self);

/* ---- class tables ------------------------------------------------------- */

enum {
    CLASS_KIND_INTERFACE = 1,
    CLASS_KIND_CLASS = 2,
};

/* Method flag bits. */
enum {
    METHOD_PUBLIC = 0x001,
    METHOD_SHARED = 0x002,
    METHOD_PROTECTED = 0x020,
    METHOD_PRIVATE = 0x040,
    METHOD_HIDDEN = 0x080,
    METHOD_VIRTUAL = 0x100,
};

typedef struct AttributeRecord {
    const char *name;
    const char *value; /* "" when the attribute has none */
    uint8_t hasValue;  /* 0: readers ignore `value` */
} AttributeRecord;

typedef struct MethodRecord {
    const char *name;
    uint32_t flags;
    int32_t attributeCount;
    AttributeRecord *attributes;
    const char *signature; /* "%result%params", e.g. "%b%s" */
    RuntimeCode function;
    RuntimeCode invoker;
    int32_t slot; /* written only when METHOD_VIRTUAL is set */
} MethodRecord;

typedef struct EventRecord {
    const char *name;
    uintptr_t runtimeWords[3];
    RuntimeCode handler;         /* nil: the class does not handle the event */
    RuntimeObject *boundDelegate;
} EventRecord;

typedef struct PropertyRecord {
    const char *name;
    const char *type;   /* a type code as in signature texts, e.g. "i8", "s" */
    RuntimeCode getter; /* (RuntimeObject *self) -> value */
    RuntimeCode setter; /* (RuntimeObject *self, value), nil when read-only */
    uint32_t flags;
} PropertyRecord;

typedef struct InterfaceRecord {
    ClassTable *interfaceClass;
    int32_t methodCount;
    RuntimeCode *methods; /* from RuntimeNewVtable, in the interface's method order */
} InterfaceRecord;

struct ClassTable {
    ClassTable *superclass;
    const char *name;
    uint32_t instanceSize; /* the field area, the superclasses' fields included */
    uint32_t kindFlags;
    uint32_t headerWord3;
    RuntimeInstanceHook instanceInit;
    RuntimeInstanceHook instanceExit;
    uint32_t vtableCount;
    RuntimeCode *vtable;
    uint32_t methodCount;
    MethodRecord *methods;
    uint32_t eventCount;
    EventRecord *events;
    uint32_t extraCount; /* the fourth kind of entry: 0 in every class here */
    void *extras;
    uint32_t propertyCount;
    PropertyRecord *properties;
    int32_t attributeCount;
    AttributeRecord *attributes;
    uint32_t interfaceCount;
    InterfaceRecord *interfaces; /* held inside the class table's own allocation */
    ClassTable *nextRegistered;  /* the runtime's registry of classes */
};

/* A new class table whose superclass is `superclass` (nil for a root class),
 * with room for the counted records. For a subclass it copies the
 * superclass's event names (at the same indexes) and property records; no
 * event has a handler yet. The builder writes the rest. Registers the table
 * so that it can be found by its name once the builder has written it. */
FRAMEWORK_API ClassTable *RuntimeNewClass(ClassTable *superclass, uint32_t methodCount,
                                          uint32_t interfaceCount, uint32_t eventCount,
                                          uint32_t extraCount, uint32_t propertyCount,
                                          int32_t attributeCount);
/* A zeroed table of `count` function slots, kept for the life of the process. */
FRAMEWORK_API RuntimeCode *RuntimeNewVtable(uint32_t count);
/* Gives the method record at `byteOffset` in `methods` an attribute table of
 * `count` records, sets its count and table, and returns the table (nil for 0). */
FRAMEWORK_API AttributeRecord *RuntimeAllocateAttributeTable(MethodRecord *methods,
                                                             uint32_t byteOffset, uint32_t count);
/* The class table registered under `name`, or nil. Borrowed. */
FRAMEWORK_API ClassTable *RuntimeLookupClass(const char *name);

/* The interface "_Pollable": an object whose class carries it is polled by
 * the event loop (Application._AddPollableObject). Its one method, "Poll"
 * ("%%"), takes the object. */
FRAMEWORK_API ClassTable *Pollable_Lookup(void); /* _Pollable.__Lookup */

/* ---- delegates ---------------------------------------------------------- */

/* A delegate object: the class "Delegate", these fields after the header. */
typedef struct RuntimeDelegate {
    RuntimeObject header;
    RuntimeCode invoke;
    RuntimeCode wrapped;
    RuntimeObject *bound; /* nil for a free routine */
    const char *signature;
    int32_t flag;         /* 0 free routine, 1 method of `bound` */
} RuntimeDelegate;

FRAMEWORK_API RuntimeObject *RuntimeCreateDelegate(RuntimeCode invoke, RuntimeCode wrapped,
                                                   RuntimeObject *bound, const char *signature,
                                                   int32_t flag);
/* The wrapped routine of a delegate; nil for a nil delegate. */
static inline RuntimeCode RuntimeDelegateWrapped(const RuntimeObject *delegate)
{
    return delegate ? ((const RuntimeDelegate *)delegate)->wrapped : (RuntimeCode)0;
}
FRAMEWORK_API ClassTable *Delegate_Lookup(void);
/* Delegate.Invoke for "( Ptr, Ptr ) as Object". */
FRAMEWORK_API RuntimeObject *Delegate_Invoke_PtrPtrAsObject(RuntimeObject *delegate, void *first,
                                                           void *second);
/* Delegate.Invoke for "(  )". */
FRAMEWORK_API void Delegate_Invoke_Empty(RuntimeObject *delegate);

/* ---- life cycle ---------------------------------------------------------- */

/* Starts a run of the runtime. A process may run several whole life cycles
 * (RuntimeInit ... RuntimeExit) one after another: each RuntimeInit resets the
 * per-run state (the pending exception, the request to quit, the exit status,
 * the application object); class tables are built once per process and kept. */
FRAMEWORK_API void RuntimeInit(void);
/* Runs the framework's initialisers, then the program's initialiser table:
 * the entries that the program puts in the section "runtime_initializers"
 * with RUNTIME_INITIALIZER. A second call in the same run does nothing. */
FRAMEWORK_API void RuntimePerformInitializers(void);
/* Releases the application object (its finaliser Application.__Exit runs),
 * then runs the framework's finalisation work in the reverse order of its
 * registration. */
FRAMEWORK_API void RuntimePerformFinalizers(void);
/* Ends the runtime and returns the process exit status: the code given to
 * Quit, or non-zero when an unhandled exception ended the application or an
 * exception is still pending (which it reports first). */
FRAMEWORK_API int32_t RuntimeExit(void);

/* An entry of the program's initialiser table: RUNTIME_INITIALIZER(kEntry, Routine); */
#define RUNTIME_INITIALIZER(entry, routine)                                            \
    __attribute__((used, section("runtime_initializers"))) static const RuntimeRoutine \
        entry = routine

#ifdef __cplusplus
}
#endif

#endif
