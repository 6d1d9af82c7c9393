// App's one class attribute, the same as Application's: the class is
// deprecated in favour of DesktopApplication. The framework's introspection
// reads it; the launcher never does.
#include "launcher/app.h"

namespace App {
namespace {

// Constant texts of the program, like every name in its class table. They
// hold the same bytes as the texts of Application's record.
constexpr char kDeprecatedName[] = "Deprecated";
constexpr char kDeprecatedValue[] = "DesktopApplication";

} // namespace

// RuntimeNewClass made room for the one record; this writes it and calls nothing.
void FillClassAttribute(ClassTable *cls)
{
    AttributeRecord *attribute = &cls->attributes[0];

    attribute->name = kDeprecatedName;
    attribute->value = kDeprecatedValue;
    attribute->hasValue = 1;
}

} // namespace App
