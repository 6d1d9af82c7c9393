// Introspection.TypeInfo: a class's methods, constructors and attributes,
// read from the class's own tables only, never from a superclass's. Each
// answer is one allocation that points into the class table.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "introspection_internal.h"

// Used only to build messages. Type_info uses an empty name instead.
static const char *class_name(const ClassTable *cls)
{
    return cls->name ? cls->name : "(no name)";
}

static bool is_constructor(const MethodRecord *record)
{
    return strcmp(record->name, "Constructor") == 0;
}

// A record's attributes, checked before they are read: a bad table fails
// the whole answer with a message that names the record.
static bool check_attributes(const char *context, int32_t count, const AttributeRecord *records)
{
    // A negative count, or a positive count with no table, fails. A count of zero with a nil table
    // passes and copies nothing.
    if (count < 0 || (count > 0 && !records)) {
        rt_raise_format(rt_class_runtime_exception(), "%s: an attribute table of %d records%s",
                        context, count, records ? "" : " that does not exist");
        return false;
    }
    // Every record needs a name. It needs a value text only when hasValue is set, so a record
    // without a value may hold a nil value pointer.
    for (int32_t i = 0; i < count; i++)
        if (!records[i].name || (records[i].hasValue && !records[i].value)) {
            rt_raise_format(rt_class_runtime_exception(), "%s: attribute %d has no %s", context, i,
                            records[i].name ? "value text" : "name");
            return false;
        }
    return true;
}

static void copy_attributes(IntrospectionAttributeInfo *out, int32_t count,
                            const AttributeRecord *records)
{
    // Only pointers are copied, so the answer refers to the class table's strings. A record
    // without hasValue gives nil whatever its value field holds, and
    // Introspection_AttributeInfo_Value answers that with nil.
    for (int32_t i = 0; i < count; i++) {
        out[i].name = records[i].name;
        out[i].value = records[i].hasValue ? records[i].value : nullptr;
    }
}

// Whether GetMethods (constructors false) or GetConstructors (true) lists
// the record: hidden records never, "Constructor" only as a constructor.
static bool lists(const MethodRecord *record, bool constructors)
{
    return !(record->flags & METHOD_HIDDEN) && is_constructor(record) == constructors;
}

// Checks record `index` before an answer is made: false with an exception
// pending when it cannot be read. *parameterCount is its number of
// parameters when the answer lists it, -1 when the answer skips it.
static bool check_record(const ClassTable *cls, uint32_t index, bool constructors, char *context,
                         size_t contextSize, int32_t *parameterCount)
{
    const MethodRecord *record = &cls->methods[index];
    IntrospectionType result{};

    *parameterCount = -1;
    // The name is checked before lists, because is_constructor hands it to strcmp.
    if (!record->name) {
        rt_raise_format(rt_class_runtime_exception(), "%s: method record %u has no name",
                        class_name(cls), index);
        return false;
    }
    // A record this answer skips is not parsed and its attributes are not checked, so a hidden
    // record with a bad signature does not fail GetMethods.
    if (!lists(record, constructors))
        return true;
    // This builds a context such as "Widget.Resize" for messages; snprintf truncates it to the
    // 256-byte buffer.
    snprintf(context, contextSize, "%s.%s", class_name(cls), record->name);
    *parameterCount = intro_parse_signature(context, record->signature, &result, nullptr, 0);
    return *parameterCount >= 0 &&
           check_attributes(context, record->attributeCount, record->attributes);
}

// GetMethods (constructors false) and GetConstructors (true). Two passes: the
// first checks every record and sizes the block, the second fills it.
static IntrospectionMethodList *list_members(const IntrospectionTypeInfo *type, bool constructors)
{
    ClassTable *cls = nullptr;
    IntrospectionMethodList *list = nullptr;
    IntrospectionType *types = nullptr;
    IntrospectionAttributeInfo *attributes = nullptr;
    uint64_t count = 0;
    uint64_t parameterTotal = 0;
    uint64_t attributeTotal = 0;
    uint64_t size = 0;
    int32_t parameters = 0;
    const char *where = nullptr;
    char context[256];

    if (!type || !type->cls) {
        rt_raise_nil();
        return nullptr;
    }
    cls = type->cls;
    // Any listed record that cannot be read fails the whole answer here, before anything is
    // allocated. This is why the second pass has no failure path.
    for (uint32_t i = 0; i < cls->methodCount; i++) {
        if (!check_record(cls, i, constructors, context, sizeof context, &parameters))
            return nullptr;
        if (parameters < 0)
            continue;
        count++;
        // The totals are 64-bit, so adding many 32-bit counts cannot wrap before the size check.
        parameterTotal += (uint64_t)parameters;
        attributeTotal += (uint64_t)cls->methods[i].attributeCount;
    }

    // There is one block: the list header, then count method infos, then every parameter type,
    // then every attribute. For example, two methods with 3 and 1 parameters and 2 attributes in
    // all take the header, 2 infos, 4 types and 2 attribute infos. A single free releases it all.
    size = sizeof *list + count * sizeof(IntrospectionMethodInfo) +
           parameterTotal * sizeof(IntrospectionType) +
           attributeTotal * sizeof(IntrospectionAttributeInfo);
    // A size too large for size_t is reported as out of memory, like a failed calloc.
    list = size <= SIZE_MAX ? (IntrospectionMethodList *)calloc(1, (size_t)size) : nullptr;
    if (!list) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    list->items = (IntrospectionMethodInfo *)(list + 1);
    types = (IntrospectionType *)(list->items + count);
    attributes = (IntrospectionAttributeInfo *)(types + parameterTotal);

    for (uint32_t i = 0; i < cls->methodCount; i++) {
        const MethodRecord *record = &cls->methods[i];
        // This points at the next free slot. The slot is filled, and the count advanced, only when
        // the record is listed.
        IntrospectionMethodInfo *info = &list->items[list->count];

        if (!lists(record, constructors))
            continue;
        list->count++;
        info->name = record->name;
        info->flags = record->flags;
        info->declaringClass = cls;
        info->record = record;
        // The first pass has read this text: it is well formed.
        intro_read_signature(record->signature, &info->resultType, types, UINT32_MAX,
                             &info->parameterCount, &where);
        // Each method's parameter types take the next run of the shared area. A method with none
        // gets nil rather than a pointer into the block.
        info->parameterTypes = info->parameterCount ? types : nullptr;
        types += info->parameterCount;
        // This count is known to be non-negative, because check_attributes passed it in the first
        // pass.
        info->attributeCount = (uint32_t)record->attributeCount;
        info->attributes = info->attributeCount ? attributes : nullptr;
        copy_attributes(attributes, record->attributeCount, record->attributes);
        attributes += record->attributeCount;
    }
    return list;
}

static IntrospectionAttributeList *list_attributes(const IntrospectionTypeInfo *type)
{
    ClassTable *cls = nullptr;
    IntrospectionAttributeList *list = nullptr;
    uint64_t size = 0;

    if (!type || !type->cls) {
        rt_raise_nil();
        return nullptr;
    }
    cls = type->cls;
    // The class's own attributes are checked under the class name, so a bad table fails before
    // allocating.
    if (!check_attributes(class_name(cls), cls->attributeCount, cls->attributes))
        return nullptr;
    size = sizeof *list + (uint64_t)cls->attributeCount * sizeof(IntrospectionAttributeInfo);
    list = (IntrospectionAttributeList *)calloc(1, (size_t)size);
    if (!list) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    // The count is non-negative here, because check_attributes rejected negative counts.
    list->count = (uint32_t)cls->attributeCount;
    list->items = (IntrospectionAttributeInfo *)(list + 1);
    copy_attributes(list->items, cls->attributeCount, cls->attributes);
    return list;
}

static uint8_t type_info(ClassTable *cls, IntrospectionTypeInfo *type)
{
    if (!type) {
        rt_raise_nil();
        return 0;
    }
    *type = IntrospectionTypeInfo{};
    if (!cls) {
        rt_raise_nil();
        return 0;
    }
    type->cls = cls;
    // The name is empty rather than nil when the class has none.
    type->name = cls->name ? cls->name : "";
    return 1;
}

extern "C" {

FRAMEWORK_API uint8_t Introspection_GetTypeInfo(ClassTable *cls, IntrospectionTypeInfo *type)
{
    if (rt_probe("Introspection.GetTypeInfo", 1, 0, cls, type) != RUNTIME_PROBE_PASS)
        return 0;
    return type_info(cls, type);
}

FRAMEWORK_API uint8_t Introspection_GetType(RuntimeObject *object, IntrospectionTypeInfo *type)
{
    if (rt_probe("Introspection.GetType", 1, 0, object, type) != RUNTIME_PROBE_PASS)
        return 0;
    // A nil object gives a nil class, which type_info raises as nil.
    return type_info(object ? object->cls : nullptr, type);
}

FRAMEWORK_API IntrospectionMethodList *
Introspection_TypeInfo_GetMethods(const IntrospectionTypeInfo *type)
{
    if (rt_probe("Introspection.TypeInfo.GetMethods", 1, 0, type) != RUNTIME_PROBE_PASS)
        return nullptr;
    return list_members(type, false);
}

FRAMEWORK_API IntrospectionMethodList *
Introspection_TypeInfo_GetConstructors(const IntrospectionTypeInfo *type)
{
    if (rt_probe("Introspection.TypeInfo.GetConstructors", 1, 0, type) != RUNTIME_PROBE_PASS)
        return nullptr;
    return list_members(type, true);
}

FRAMEWORK_API IntrospectionAttributeList *
Introspection_TypeInfo_GetAttributes(const IntrospectionTypeInfo *type)
{
    if (rt_probe("Introspection.TypeInfo.GetAttributes", 1, 0, type) != RUNTIME_PROBE_PASS)
        return nullptr;
    return list_attributes(type);
}

// A release frees first and raises an injected failure after.
FRAMEWORK_API void Introspection_ReleaseMethodList(IntrospectionMethodList *list)
{
    RuntimeProbeDeferred call = rt_probe_deferred("Introspection.ReleaseMethodList", 1, 0, list);
    free(list);
    if (call.mode == RUNTIME_PROBE_RAISE)
        rt_probe_raise_injected(&call);
}

FRAMEWORK_API void Introspection_ReleaseAttributeList(IntrospectionAttributeList *list)
{
    RuntimeProbeDeferred call =
        rt_probe_deferred("Introspection.ReleaseAttributeList", 1, 0, list);
    free(list);
    if (call.mode == RUNTIME_PROBE_RAISE)
        rt_probe_raise_injected(&call);
}

FRAMEWORK_API RuntimeObject *
Introspection_AttributeInfo_Value(const IntrospectionAttributeInfo *attribute)
{
    RuntimeVariant box{};
    RuntimeObject *value = nullptr;

    if (rt_probe("Introspection.AttributeInfo.Value", 1, 1, attribute) != RUNTIME_PROBE_PASS)
        return nullptr;
    if (!attribute) {
        rt_raise_nil();
        return nullptr;
    }
    // An attribute without a value answers nil with no exception.
    if (!attribute->value)
        return nullptr;
    // The box takes its own reference in intro_new_variant. The string obtained here is therefore
    // unlocked afterwards, whether or not the box was made.
    box.value.text = rt_new_cstring(attribute->value);
    if (!box.value.text)
        return nullptr;
    value = intro_new_variant(VARIANT_KIND_TEXT, &box);
    rt_unlock_string(box.value.text);
    return value;
}

} // extern "C"
