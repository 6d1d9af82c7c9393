/*
 * The host services that the framework hands a plug-in: all that a plug-in
 * reaches of the framework.
 */
#include <stdio.h>

#include "plugin_entries.h"

static bool plugin_is_exception_class(const ClassTable *cls)
{
    const ClassTable *root = RuntimeException_Lookup();
    for (; cls; cls = cls->superclass)
        if (cls == root)
            return true;
    return false;
}

static void plugin_raise_exception(const char *className, const char *message)
{
    char text[512];
    ClassTable *cls = className ? RuntimeLookupClass(className) : nullptr;

    if (plugin_is_exception_class(cls)) {
        rt_raise_new(cls, message ? message : "");
        return;
    }
    // A plug-in that names a class the framework lacks must not lose its message.
    snprintf(text, sizeof(text), "a plug-in raised the unknown exception class \"%s\": %s",
             className ? className : "", message ? message : "");
    rt_raise_new(RuntimeException_Lookup(), text);
}

static const char *plugin_text_bytes(RuntimeString *text, uint32_t *length)
{
    if (!text) {
        *length = 0;
        return "";
    }
    *length = text->length;
    return text->bytes;
}

static void *plugin_object_fields(RuntimeObject *object)
{
    return object ? RUNTIME_FIELDS(object, void) : nullptr;
}

const PluginHostServices plugin_host_services = {
    PLUGIN_INTERFACE_VERSION,
    sizeof(PluginHostServices),
    plugin_raise_exception,
    plugin_text_bytes,
    plugin_object_fields,
};
