// App's one class attribute, the same as Application's: the class is
// deprecated in favour of DesktopApplication. The framework's introspection
// reads it; the launcher never does.
#include "launcher/app.h"

namespace App {

// RuntimeNewClass made room for the one record; this writes it and calls
// nothing. The two texts are Application's own, taken from its attribute
// record as the virtual slots and the inherited method records are taken
// from its class table: the two records hold the same texts, not copies.
void FillClassAttribute(ClassTable *cls)
{
    const AttributeRecord *inherited = &cls->superclass->attributes[0];
    AttributeRecord *attribute = &cls->attributes[0];

    attribute->name = inherited->name;
    attribute->value = inherited->value;
    attribute->hasValue = 1;
}

} // namespace App
