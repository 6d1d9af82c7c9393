/*
 * Implements the helpers declared in the header: readers that turn framework lists, counted texts
 * and type codes into standard containers, and builders of variants and argument arrays. Each
 * builder returns a new object that the caller owns. ArgumentArray takes each one over by storing
 * it in its array and then dropping the builder's reference. Its destructor drops the array
 * itself.
 */
#include "introspection/introspection_testing.h"

#include <cstring>

namespace testing_support {

const IntrospectionMethodInfo *FindMethod(const IntrospectionMethodList *list, const char *name)
{
    // A null list is treated as empty, so nullptr comes back without the list being read. When
    // names repeat, the first match in list order wins.
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (std::strcmp(list->items[i].name, name) == 0)
            return &list->items[i];
    return nullptr;
}

std::vector<uint32_t> Kinds(const IntrospectionType *types, uint32_t count)
{
    std::vector<uint32_t> kinds;
    for (uint32_t i = 0; i < count; ++i)
        kinds.push_back(types[i].kind);
    return kinds;
}

std::string Code(const IntrospectionType &type)
{
    // Code and name are counted rather than NUL-terminated, so the string is built from pointer
    // and length. A null pointer gives the empty string.
    return type.code ? std::string(type.code, type.codeLength) : std::string();
}

std::string Name(const IntrospectionType &type)
{
    return type.name ? std::string(type.name, type.nameLength) : std::string();
}

std::string TextOf(const RuntimeString *text)
{
    return text ? std::string(text->bytes, text->length) : std::string();
}

std::string PendingMessage()
{
    RuntimeObject *pending = RuntimeGetCurrentException();
    return pending ? TextOf(RuntimeExceptionMessage(pending)) : std::string();
}

RuntimeObject *Bool(uint8_t value) { return RuntimeNewVariantBoolean(value); }
RuntimeObject *Int(int64_t value) { return RuntimeNewVariantInt64(value); }
RuntimeObject *Object(RuntimeObject *object) { return RuntimeNewVariantObject(object); }
RuntimeObject *Ptr(void *value) { return RuntimeNewVariantPtr(value); }

RuntimeObject *Text(const char *text)
{
    // The length is strlen's, so the terminating NUL is not part of the runtime string.
    RuntimeString *string = RuntimeNewString(text, static_cast<uint32_t>(std::strlen(text)));
    RuntimeObject *variant = RuntimeNewVariantText(string);
    // Releases the reference that RuntimeNewString returned, once the variant has been built from
    // the string.
    RuntimeUnlockString(string);
    return variant;
}

ArgumentArray::ArgumentArray(std::initializer_list<RuntimeObject *> values)
    : array_(RuntimeNewVariantArray(static_cast<uint32_t>(values.size())))
{
    uint32_t index = 0;
    for (RuntimeObject *value : values) {
        // Elements keep the initializer order, starting at index 0. A nullptr value is set as it
        // is, so that element stays nil.
        RuntimeVariantArraySet(array_, index++, value);
        RuntimeUnlockObject(value);
    }
}

ArgumentArray::~ArgumentArray() { RuntimeUnlockObject(array_); }

} // namespace testing_support
