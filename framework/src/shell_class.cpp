/*
 * Shell's class table, its lookup, and the instance set-up and tear-down
 * that hand each Shell to the shell plug-in.
 */
#include "framework/plugin.h"
#include "plugin_entries.h"
#include "shell_internal.h"

// Must equal the number of records in shell_methods, since each record is copied into its own
// method slot of the class table.
enum { SHELL_METHOD_COUNT = 7 };

/* Shell.__ctbl: nil until Shell.__ctblinit has built the table. */
static ClassTable *shell_ctbl;

// The two Execute forms share a name and differ only by signature; the last field of each record
// is the vtable slot that Shell_ctblinit fills with its function.
static const MethodRecord shell_methods[SHELL_METHOD_COUNT] = {
    {"Execute", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%s", (RuntimeCode)Shell_Execute,
     nullptr, SHELL_SLOT_Execute},
    {"Execute", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%ss",
     (RuntimeCode)Shell_ExecuteWithParameters, nullptr, SHELL_SLOT_ExecuteWithParameters},
    {"ReadAll", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%s%", (RuntimeCode)Shell_ReadAll,
     nullptr, SHELL_SLOT_ReadAll},
    {"Write", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%s", (RuntimeCode)Shell_Write,
     nullptr, SHELL_SLOT_Write},
    {"WriteLine", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%s", (RuntimeCode)Shell_WriteLine,
     nullptr, SHELL_SLOT_WriteLine},
    {"Close", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%", (RuntimeCode)Shell_Close, nullptr,
     SHELL_SLOT_Close},
    {"Poll", METHOD_PUBLIC | METHOD_VIRTUAL, 0, nullptr, "%%", (RuntimeCode)Shell_Poll, nullptr,
     SHELL_SLOT_Poll},
};

// Copied by index into the class table's event records, so their order is the order of the events
// there.
static const char *const shell_event_names[SHELL_EVENT_COUNT] = {"DataAvailable", "Completed"};

/* Shell.__init: the plug-in writes the new object's defaults. */
static void shell_instance_init(RuntimeObject *self)
{
    // Nil until the shell plug-in's entries have been loaded; the raise below then fails the
    // creation and leaves the object's defaults unwritten.
    ShellPluginInit init = (ShellPluginInit)plugin_entry(PLUGIN_ENTRY_SHELL_INIT);

    if (!init) {
        rt_raise_new(ShellNotAvailableException_Lookup(),
                     SHELL_PLUGIN_FILE " is not loaded: a Shell can be created only once "
                                       "_InitPluginEntrypoints has loaded the shell plug-in");
        return;
    }
    init(self);
}

/* Shell.__exit: the plug-in lets go of the object, then its texts are released. */
static void shell_instance_exit(RuntimeObject *self)
{
    ShellFields *fields = RUNTIME_FIELDS(self, ShellFields);
    ShellPluginExit letGo = (ShellPluginExit)plugin_entry(PLUGIN_ENTRY_SHELL_EXIT);

    // Without a loaded plug-in there is nothing to let go; the three texts are released either
    // way.
    if (letGo)
        letGo(self);
    shell_set_text(&fields->arguments, nullptr);
    shell_set_text(&fields->backend, nullptr);
    shell_set_text(&fields->result, nullptr);
}

void Shell_ctblinit(void)
{
    ClassTable *cls = nullptr;

    // The framework initializer and shell_class_table can both get here, and the table is built
    // only once.
    if (shell_ctbl)
        return;
    cls = rt_new_class(nullptr, SHELL_METHOD_COUNT, 0, SHELL_EVENT_COUNT, 0, SHELL_PROPERTY_COUNT,
                       0);
    shell_ctbl = cls;

    cls->name = "Shell";
    cls->instanceSize = sizeof(ShellFields);
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->headerWord3 = 0;
    cls->instanceInit = shell_instance_init;
    cls->instanceExit = shell_instance_exit;

    // Filled by slot, not by record order, so each Execute form lands in its own slot; every slot
    // in shell_methods must be below SHELL_VIRTUAL_COUNT.
    cls->vtable = rt_new_vtable(SHELL_VIRTUAL_COUNT);
    cls->vtableCount = SHELL_VIRTUAL_COUNT;
    for (const MethodRecord &method : shell_methods)
        cls->vtable[method.slot] = method.function;

    for (uint32_t i = 0; i < SHELL_METHOD_COUNT; i++)
        cls->methods[i] = shell_methods[i];
    for (uint32_t i = 0; i < SHELL_EVENT_COUNT; i++)
        cls->events[i].name = shell_event_names[i];
    for (uint32_t i = 0; i < SHELL_PROPERTY_COUNT; i++)
        cls->properties[i] = shell_properties[i];
}

FRAMEWORK_INITIALIZER(shell_ctblinit_entry, "Shell.__ctblinit", Shell_ctblinit);

ClassTable *shell_class_table(void)
{
    if (!shell_ctbl)
        Shell_ctblinit();
    return shell_ctbl;
}

ClassTable *Shell_Lookup(void)
{
    // Any mode other than pass fails the lookup with nil: a raise leaves its exception pending,
    // while a nil injection, which applies because this call returns an object, returns nil alone.
    if (rt_probe("Shell.__Lookup", 1, 1) != RUNTIME_PROBE_PASS)
        return nullptr;
    return shell_class_table();
}

ShellFields *shell_checked_fields(RuntimeObject *self, const char *operation)
{
    if (!self) {
        rt_raise_nil();
        return nullptr;
    }
    // Any other object gets a RuntimeException that names its class, or an empty name when the
    // class has none.
    if (rt_is_a(self, shell_class_table()))
        return RUNTIME_FIELDS(self, ShellFields);
    rt_raise_format(rt_class_runtime_exception(),
                    "Shell.%s needs a Shell, not an object of class \"%s\"", operation,
                    self->cls && self->cls->name ? self->cls->name : "");
    return nullptr;
}
