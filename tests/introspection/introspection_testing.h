// Small helpers for the introspection tests: owners for the lists and the
// argument arrays, and readers of texts and type codes.
#ifndef TESTS_INTROSPECTION_TESTING_H
#define TESTS_INTROSPECTION_TESTING_H

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/introspection.h"

namespace testing_support {

struct MethodListRelease {
    void operator()(IntrospectionMethodList *list) const { Introspection_ReleaseMethodList(list); }
};
struct AttributeListRelease {
    void operator()(IntrospectionAttributeList *list) const
    {
        Introspection_ReleaseAttributeList(list);
    }
};
using MethodList = std::unique_ptr<IntrospectionMethodList, MethodListRelease>;
using AttributeList = std::unique_ptr<IntrospectionAttributeList, AttributeListRelease>;

// The method of that name in the list, or nil.
const IntrospectionMethodInfo *FindMethod(const IntrospectionMethodList *list, const char *name);
std::vector<uint32_t> Kinds(const IntrospectionType *types, uint32_t count);
std::string Code(const IntrospectionType &type);
std::string Name(const IntrospectionType &type);
std::string TextOf(const RuntimeString *text);
// The message of the pending exception, "" when none is pending.
std::string PendingMessage();

// New variants, each owned by the caller until an ArgumentArray takes it.
RuntimeObject *Bool(uint8_t value);
RuntimeObject *Int(int64_t value);
RuntimeObject *Text(const char *text);
RuntimeObject *Object(RuntimeObject *object);
RuntimeObject *Ptr(void *value);

// A VariantArray that takes over the given variants (nil elements stay nil).
class ArgumentArray {
public:
    explicit ArgumentArray(std::initializer_list<RuntimeObject *> values);
    ~ArgumentArray();
    ArgumentArray(const ArgumentArray &) = delete;
    ArgumentArray &operator=(const ArgumentArray &) = delete;
    RuntimeObject *get() const { return array_; }

private:
    RuntimeObject *array_ = nullptr;
};

} // namespace testing_support

#endif
