/*
 * The host services that the framework hands a plug-in: all that a plug-in
 * reaches of the framework.
 */
#include "plugin_entries.h"

static void plugin_raise_exception(const char *className, const char *message)
{
    ClassTable *cls = rt_lookup_class(className);

    if (cls && rt_class_inherits(cls, rt_class_runtime_exception())) {
        rt_raise_new(cls, message ? message : "");
        return;
    }
    // A plug-in that names a class the framework lacks must not lose its message.
    rt_raise_format(rt_class_runtime_exception(),
                    "a plug-in raised the unknown exception class \"%s\": %s",
                    className ? className : "", message ? message : "");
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
