/*
 * What the files of the Shell component share inside the framework.
 */
#ifndef FRAMEWORK_SHELL_INTERNAL_H
#define FRAMEWORK_SHELL_INTERNAL_H

#include "framework/shell.h"
#include "internal.h"

/* Shell's class table, built on first use, without a probe record. */
RT_HIDDEN ClassTable *shell_class_table(void);

/* The fields of `self`, or nil with an exception pending: the nil-object
 * exception for nil, a RuntimeException for an object that is no Shell. */
RT_HIDDEN ShellFields *shell_checked_fields(RuntimeObject *self, const char *operation);

/* Sets a text field: takes a reference on `text` and releases the old one. */
RT_HIDDEN void shell_set_text(RuntimeString **field, RuntimeString *text);

/* Shell's properties, for its class table. */
enum { SHELL_PROPERTY_COUNT = 11 };
extern RT_HIDDEN const PropertyRecord shell_properties[SHELL_PROPERTY_COUNT];

#endif
