// Asking a class before one of its events is raised. A class may answer for
// itself which events it implements: a record "IsEventImplemented" with the
// signature "%b%s" in its own method list (as the introspection reads the
// list: the class's own records, the hidden ones skipped). The framework
// asks that method, through the record's generic invoker, with the event's
// name, and raises the event only when it answers True. A class without such
// a record is not asked: its events are raised without the question.
#include <string.h>

#include "introspection_internal.h"

static const char QUERY_NAME[] = "IsEventImplemented";
static const char QUERY_SIGNATURE[] = "%b%s";

static const MethodRecord *find_query(const ClassTable *cls)
{
    for (uint32_t i = 0; i < cls->methodCount; i++) {
        const MethodRecord *record = &cls->methods[i];
        if (!(record->flags & METHOD_HIDDEN) && record->name && record->signature &&
            strcmp(record->name, QUERY_NAME) == 0 &&
            strcmp(record->signature, QUERY_SIGNATURE) == 0)
            return record;
    }
    return nullptr;
}

uint8_t rt_event_is_wanted(RuntimeObject *object, uint32_t index)
{
    const MethodRecord *query = nullptr;
    RuntimeVariant value{};
    RuntimeString *name = nullptr;
    RuntimeObject *box = nullptr;
    RuntimeObject *arguments = nullptr;
    RuntimeObject *answer = nullptr;
    uint8_t wanted = 0;
    char described[160];

    if (!object || index >= object->cls->eventCount)
        return 1;
    query = find_query(object->cls);
    if (!query)
        return 1;

    name = rt_new_cstring(object->cls->events[index].name);
    if (!name)
        goto failure;
    value.value.text = name;
    box = intro_new_variant(VARIANT_KIND_TEXT, &value);
    if (!box)
        goto failure;
    arguments = intro_new_variant_array(1);
    if (!arguments)
        goto failure;
    // The array takes over the box's reference.
    ((RuntimeVariantArray *)arguments)->items[0] = box;
    box = nullptr;

    answer = intro_generic_invoke(query, object, arguments);
    if (rt_current_exception())
        goto failure;
    if (intro_variant_kind(answer) != VARIANT_KIND_BOOLEAN) {
        rt_raise_format(intro_type_mismatch_class(), "%s.%s answered %s, not a Boolean",
                        object->cls->name ? object->cls->name : "", QUERY_NAME,
                        intro_describe_value(answer, described, sizeof described));
        goto failure;
    }
    wanted = ((RuntimeVariant *)answer)->value.boolean;
    rt_unlock_object(answer);
    rt_unlock_object(arguments);
    rt_unlock_string(name);
    return wanted;

failure:
    rt_leave(answer, arguments, box, name);
    return 0;
}
