// Class tables: made by the runtime with room for their records, filled by
// each class's builder, registered by name and kept for the life of the
// process.
#include <stdlib.h>
#include <string.h>

#include "internal.h"

static_assert(sizeof(MethodRecord) == 56, "method record layout");
static_assert(sizeof(EventRecord) == 48, "event record layout");
static_assert(sizeof(AttributeRecord) == 24, "attribute record layout");
static_assert(sizeof(InterfaceRecord) == 24, "interface record layout");
static_assert(sizeof(PropertyRecord) % 8 == 0 && sizeof(ClassTable) % 8 == 0,
              "records follow one another without padding");

// The registry, in the order of creation.
static ClassTable *first_registered = nullptr;
static ClassTable *last_registered = nullptr;

static void register_class(ClassTable *cls)
{
    if (last_registered)
        last_registered->nextRegistered = cls;
    else
        first_registered = cls;
    last_registered = cls;
}

// Class tables and their tables live as long as the process, so they come
// from an arena: a zeroed static block first (which costs start-up neither a
// call nor clearing), then zeroed blocks from the C library. Nothing in it is
// ever freed one by one.
constexpr uint64_t ARENA_BLOCK = 16384;
constexpr uint64_t ARENA_ALIGN = 16;
alignas(ARENA_ALIGN) static char arena_first[ARENA_BLOCK];
static char *arena_next = arena_first;
static size_t arena_left = sizeof arena_first;

static void *arena_allocate(uint64_t size)
{
    void *part = nullptr;

    size = (size + ARENA_ALIGN - 1) & ~(uint64_t)(ARENA_ALIGN - 1);
    if (size > arena_left) {
        // A record larger than a block gets a block of its own.
        uint64_t block = size > ARENA_BLOCK ? size : ARENA_BLOCK;
        char *fresh = block <= SIZE_MAX ? (char *)calloc(1, (size_t)block) : nullptr;
        if (!fresh)
            return nullptr;
        arena_next = fresh;
        arena_left = (size_t)block;
    }
    part = arena_next;
    arena_next += size;
    arena_left -= (size_t)size;
    return part;
}

// Hands out consecutive parts of the class table's one allocation.
static void *carve(char **cursor, uint64_t count, size_t recordSize)
{
    void *part = count ? *cursor : nullptr;
    *cursor += count * recordSize;
    return part;
}

ClassTable *rt_new_class(ClassTable *superclass, uint32_t methodCount, uint32_t interfaceCount,
                         uint32_t eventCount, uint32_t extraCount, uint32_t propertyCount,
                         int32_t attributeCount)
{
    ClassTable *cls = nullptr;
    char *cursor = nullptr;
    uint64_t size = 0;

    if (attributeCount < 0)
        rt_invariant_broken("a class table cannot have %d attributes", attributeCount);
    // One allocation: the table, then its interface records, methods,
    // events, properties, attributes and extra entries. Counts are 32-bit,
    // so the sum cannot overflow 64 bits.
    size = sizeof(ClassTable) + (uint64_t)interfaceCount * sizeof(InterfaceRecord) +
           (uint64_t)methodCount * sizeof(MethodRecord) +
           (uint64_t)eventCount * sizeof(EventRecord) +
           (uint64_t)propertyCount * sizeof(PropertyRecord) +
           (uint64_t)attributeCount * sizeof(AttributeRecord) +
           (uint64_t)extraCount * sizeof(void *);
    cls = (ClassTable *)arena_allocate(size);
    if (!cls)
        rt_fatal("cannot allocate a class table of %llu bytes", (unsigned long long)size);

    cursor = (char *)(cls + 1);
    cls->superclass = superclass;
    cls->interfaceCount = interfaceCount;
    cls->interfaces = (InterfaceRecord *)carve(&cursor, interfaceCount, sizeof(InterfaceRecord));
    cls->methodCount = methodCount;
    cls->methods = (MethodRecord *)carve(&cursor, methodCount, sizeof(MethodRecord));
    cls->eventCount = eventCount;
    cls->events = (EventRecord *)carve(&cursor, eventCount, sizeof(EventRecord));
    cls->propertyCount = propertyCount;
    cls->properties = (PropertyRecord *)carve(&cursor, propertyCount, sizeof(PropertyRecord));
    cls->attributeCount = attributeCount;
    cls->attributes = (AttributeRecord *)carve(&cursor, (uint64_t)attributeCount,
                                               sizeof(AttributeRecord));
    cls->extraCount = extraCount;
    cls->extras = carve(&cursor, extraCount, sizeof(void *));

    // What a subclass inherits: its superclass's fields, its events at the
    // same indexes (names only: no handler until the builder writes one) and
    // its property records.
    if (superclass) {
        uint32_t events = eventCount < superclass->eventCount ? eventCount : superclass->eventCount;
        uint32_t properties = propertyCount < superclass->propertyCount ? propertyCount
                                                                        : superclass->propertyCount;
        cls->instanceSize = superclass->instanceSize;
        for (uint32_t i = 0; i < events; i++)
            cls->events[i].name = superclass->events[i].name;
        if (properties)
            memcpy(cls->properties, superclass->properties, properties * sizeof(PropertyRecord));
    }
    register_class(cls);
    return cls;
}

void rt_build_plain_class(ClassTable **slot, const char *name, uint32_t instanceSize,
                          RuntimeInstanceHook instanceExit)
{
    ClassTable *cls = nullptr;

    if (*slot)
        return;
    cls = rt_new_class(nullptr, 0, 0, 0, 0, 0, 0);
    *slot = cls;
    cls->name = name;
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = instanceSize;
    cls->instanceExit = instanceExit;
}

RuntimeCode *rt_new_vtable(uint32_t count)
{
    // At least one slot, so that every table is a distinct address.
    RuntimeCode *table = (RuntimeCode *)arena_allocate((uint64_t)(count ? count : 1) *
                                                       sizeof(RuntimeCode));
    if (!table)
        rt_fatal("cannot allocate a virtual table of %u slots", count);
    return table;
}

AttributeRecord *rt_allocate_attribute_table(MethodRecord *methods, uint32_t byteOffset,
                                             uint32_t count)
{
    MethodRecord *record = nullptr;
    AttributeRecord *table = nullptr;

    if (!methods)
        rt_invariant_broken(
            "an attribute table was asked for a method list that does not exist");
    if (byteOffset % sizeof(MethodRecord) != 0)
        rt_invariant_broken("byte offset %u is not the start of a method record", byteOffset);
    if (count > INT32_MAX)
        rt_invariant_broken("a method cannot have %u attributes", count);
    record = (MethodRecord *)((char *)methods + byteOffset);
    if (count) {
        table = (AttributeRecord *)arena_allocate((uint64_t)count * sizeof(AttributeRecord));
        if (!table)
            rt_fatal("cannot allocate an attribute table of %u records", count);
    }
    record->attributeCount = (int32_t)count;
    record->attributes = table;
    return table;
}

ClassTable *rt_lookup_class(const char *name)
{
    if (!name)
        return nullptr;
    // The first letter settles most comparisons without a call.
    for (ClassTable *cls = first_registered; cls; cls = cls->nextRegistered)
        if (cls->name && cls->name[0] == name[0] && strcmp(cls->name, name) == 0)
            return cls;
    return nullptr;
}

const InterfaceRecord *rt_find_interface(const ClassTable *cls, const ClassTable *interfaceClass)
{
    for (; cls; cls = cls->superclass)
        for (uint32_t i = 0; i < cls->interfaceCount; i++)
            if (cls->interfaces[i].interfaceClass == interfaceClass)
                return &cls->interfaces[i];
    return nullptr;
}

extern "C" {

// Class tables are built at start-up by builders that test nothing: these
// calls do not fail (a table that cannot be allocated ends the process).
FRAMEWORK_API ClassTable *RuntimeNewClass(ClassTable *superclass, uint32_t methodCount,
                                          uint32_t interfaceCount, uint32_t eventCount,
                                          uint32_t extraCount, uint32_t propertyCount,
                                          int32_t attributeCount)
{
    rt_probe("RuntimeNewClass", 0, 1, superclass, methodCount, interfaceCount, eventCount,
             extraCount, propertyCount, attributeCount);
    return rt_new_class(superclass, methodCount, interfaceCount, eventCount, extraCount,
                        propertyCount, attributeCount);
}

FRAMEWORK_API RuntimeCode *RuntimeNewVtable(uint32_t count)
{
    rt_probe("RuntimeNewVtable", 0, 0, count);
    return rt_new_vtable(count);
}

FRAMEWORK_API AttributeRecord *RuntimeAllocateAttributeTable(MethodRecord *methods,
                                                             uint32_t byteOffset, uint32_t count)
{
    rt_probe("RuntimeAllocateAttributeTable", 0, 0, methods, byteOffset, count);
    return rt_allocate_attribute_table(methods, byteOffset, count);
}

FRAMEWORK_API ClassTable *RuntimeLookupClass(const char *name)
{
    rt_probe("RuntimeLookupClass", 0, 1, name);
    return rt_lookup_class(name);
}

} // extern "C"
