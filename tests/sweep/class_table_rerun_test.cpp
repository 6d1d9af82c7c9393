// App's class-table builder and its interface-record filler test nothing by
// design, so no failure can be injected into them: instead they are run a
// second time, and the second run must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "launcher/app.h"
#include "support/runtime_fixture.h"

namespace {

using testing_support::RecordedNames;
using testing_support::RuntimeTest;

// Every word of a class table that its builder writes or the runtime made
// for it, followed into the tables it points at, each with a label.
class Snapshot {
public:
    explicit Snapshot(const ClassTable *cls)
    {
        Add("superclass", cls->superclass);
        Add("name", cls->name);
        Add("instanceSize", cls->instanceSize);
        Add("kindFlags", cls->kindFlags);
        Add("headerWord3", cls->headerWord3);
        Add("instanceInit", cls->instanceInit);
        Add("instanceExit", cls->instanceExit);
        Add("vtableCount", cls->vtableCount);
        Add("vtable", cls->vtable);
        for (uint32_t i = 0; i < cls->vtableCount; ++i)
            Add("vtable[" + std::to_string(i) + "]", cls->vtable[i]);
        Add("methodCount", cls->methodCount);
        Add("methods", cls->methods);
        for (uint32_t i = 0; i < cls->methodCount; ++i)
            AddMethod("methods[" + std::to_string(i) + "].", cls->methods[i]);
        Add("eventCount", cls->eventCount);
        Add("events", cls->events);
        for (uint32_t i = 0; i < cls->eventCount; ++i) {
            const EventRecord &e = cls->events[i];
            const std::string at = "events[" + std::to_string(i) + "].";
            Add(at + "name", e.name);
            for (int w = 0; w < 3; ++w)
                Add(at + "runtimeWords[" + std::to_string(w) + "]", e.runtimeWords[w]);
            Add(at + "handler", e.handler);
            Add(at + "boundDelegate", e.boundDelegate);
        }
        Add("extraCount", cls->extraCount);
        Add("extras", cls->extras);
        Add("propertyCount", cls->propertyCount);
        Add("properties", cls->properties);
        for (uint32_t i = 0; i < cls->propertyCount; ++i) {
            const PropertyRecord &p = cls->properties[i];
            const std::string at = "properties[" + std::to_string(i) + "].";
            Add(at + "name", p.name);
            Add(at + "type", p.type);
            Add(at + "getter", p.getter);
            Add(at + "setter", p.setter);
            Add(at + "flags", p.flags);
        }
        AddAttributes("attributes", cls->attributeCount, cls->attributes);
        Add("interfaceCount", cls->interfaceCount);
        Add("interfaces", cls->interfaces);
        for (uint32_t i = 0; i < cls->interfaceCount; ++i)
            AddInterface("interfaces[" + std::to_string(i) + "].", cls->interfaces[i]);
        // nextRegistered is the runtime's registry, which other classes extend.
    }

    // The label of the first word that differs, or "" when none does.
    std::string FirstDifference(const Snapshot &other) const
    {
        for (size_t i = 0; i < words_.size() && i < other.words_.size(); ++i)
            if (words_[i] != other.words_[i])
                return words_[i].first + " / " + other.words_[i].first;
        return words_.size() == other.words_.size() ? "" : "the number of words";
    }

    void AddInterface(const std::string &at, const InterfaceRecord &record)
    {
        Add(at + "interfaceClass", record.interfaceClass);
        Add(at + "methodCount", record.methodCount);
        for (int32_t k = 0; k < record.methodCount; ++k)
            Add(at + "methods[" + std::to_string(k) + "]", record.methods[k]);
    }

    Snapshot() = default;

private:
    template <typename T> void Add(const std::string &label, T value)
    {
        uintptr_t word;
        if constexpr (std::is_pointer_v<T>)
            word = reinterpret_cast<uintptr_t>(value);
        else
            word = static_cast<uintptr_t>(value);
        words_.emplace_back(label, word);
    }

    void AddMethod(const std::string &at, const MethodRecord &m)
    {
        Add(at + "name", m.name);
        Add(at + "flags", m.flags);
        AddAttributes(at + "attributes", m.attributeCount, m.attributes);
        Add(at + "signature", m.signature);
        Add(at + "function", m.function);
        Add(at + "invoker", m.invoker);
        Add(at + "slot", m.slot);
    }

    void AddAttributes(const std::string &at, int32_t count, const AttributeRecord *table)
    {
        Add(at + "Count", count);
        Add(at, table);
        for (int32_t i = 0; i < count; ++i) {
            const std::string record = at + "[" + std::to_string(i) + "].";
            Add(record + "name", table[i].name);
            Add(record + "value", table[i].value);
            Add(record + "hasValue", table[i].hasValue);
        }
    }

    std::vector<std::pair<std::string, uintptr_t>> words_;
};

class ClassTableRerun : public RuntimeTest {};

TEST_F(ClassTableRerun, ASecondRunOfTheBuilderChangesNothing)
{
    ClassTable *built = App::Lookup();
    ASSERT_NE(built, nullptr);
    const Snapshot before(built);

    Record(App::ctblinit);
    // It finds its table and returns: no second table, no second virtual
    // table, no second interface-record table.
    EXPECT_EQ(RecordedNames(), std::vector<std::string>{"RuntimeStackCheck"});
    EXPECT_EQ(App::ctbl, built);
    EXPECT_EQ(App::Lookup(), built);
    EXPECT_EQ(RuntimeLookupClass("App"), built);
    EXPECT_EQ(before.FirstDifference(Snapshot(built)), "");
}

TEST_F(ClassTableRerun, TheInterfaceFillerWritesTheSameRecordEachTime)
{
    const ClassTable *built = App::Lookup();
    ASSERT_EQ(built->interfaceCount, 1u);
    // The filler makes a table on each run, kept for the life of the process.
    static InterfaceRecord again[2];
    for (InterfaceRecord &record : again)
        App::MacOSDistributedNotifications_iNotify_Lookup(&record);

    Snapshot own, first, second;
    own.AddInterface("", built->interfaces[0]);
    first.AddInterface("", again[0]);
    second.AddInterface("", again[1]);
    EXPECT_EQ(own.FirstDifference(first), "");
    EXPECT_EQ(first.FirstDifference(second), "");
    EXPECT_NE(again[0].methods, again[1].methods) << "each run fills a table of its own";
    EXPECT_NE(again[0].methods, built->interfaces[0].methods);
}

} // namespace
