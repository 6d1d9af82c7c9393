// The reader of signature texts: how it cuts a text into type codes, and
// how it refuses a malformed one.
#include <string>
#include <vector>

#include "framework/introspection.h"
#include "introspection/introspection_testing.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// Fixture that runs Introspection_ReadSignature on a text with room for sixteen parameters and
// keeps what was read.
class SignatureReader : public RuntimeTest {
protected:
    struct Read {
        // -1 is the reader's failure count, so a Read that was never filled looks like a refusal.
        int32_t count = -1;
        IntrospectionType result{};
        std::vector<IntrospectionType> parameters;
    };
    Read ReadText(const char *signature)
    {
        Read read;
        // No text here needs sixteen. A longer text would still report its full count, but only
        // sixteen entries would be copied.
        IntrospectionType parameters[16];
        read.count = Introspection_ReadSignature(signature, &read.result, parameters, 16);
        // Bounding by both count and 16 keeps the copy inside the buffer, and copies nothing when
        // count is -1.
        for (int32_t i = 0; i < read.count && i < 16; ++i)
            read.parameters.push_back(parameters[i]);
        return read;
    }
    static std::vector<std::string> Codes(const Read &read)
    {
        std::vector<std::string> codes;
        for (const IntrospectionType &type : read.parameters)
            codes.push_back(Code(type));
        return codes;
    }
};

// In each text, the result code sits between the first two "%" and the parameter codes follow the
// second one. An empty result code means there is no result.
TEST_F(SignatureReader, CutsTheTextsOfAppsListIntoTypeCodes)
{
    const struct {
        const char *text;
        const char *result;
        std::vector<std::string> parameters;
    } cases[] = {
        {"%%", "", {}},
        {"%%si8i8b", "", {"s", "i8", "i8", "b"}},
        {"%%i8i8i8i8i8sss", "", {"i8", "i8", "i8", "i8", "i8", "s", "s", "s"}},
        {"%o<Window>%i8", "o<Window>", {"i8"}},
        {"%%o<_Pollable>", "", {"o<_Pollable>"}},
        {"%b%o<TrayItem>", "b", {"o<TrayItem>"}},
        {"%i8%", "i8", {}},
        {"%b%s", "b", {"s"}},
        {"%%spp", "", {"s", "p", "p"}},
    };
    for (const auto &c : cases) {
        Read read = ReadText(c.text);
        // The count is checked fatally first, because the code comparisons below assume the read
        // succeeded.
        ASSERT_EQ(read.count, (int32_t)c.parameters.size()) << c.text << ": " << PendingMessage();
        EXPECT_EQ(Code(read.result), c.result) << c.text;
        EXPECT_EQ(Codes(read), c.parameters) << c.text;
    }
}

TEST_F(SignatureReader, ReadsKindsNamesReferencesAndArrays)
{
    Read read = ReadText("%o<Window>%%");
    EXPECT_EQ(read.count, -1) << "a third \"%\"";
    ClearException();

    // Result A1s is a one-dimensional String. Then come six parameters: &A2i4<Color<RGB>>, which
    // is by reference, two-dimensional, Int32 and named with nested brackets; ?<CString>; f8; u2;
    // o<Dictionary<String, Int>>; and i8<Mode>.
    read = ReadText("%A1s%&A2i4<Color<RGB>>?<CString>f8u2o<Dictionary<String, Int>>i8<Mode>");
    ASSERT_EQ(read.count, 6) << PendingMessage();
    EXPECT_EQ(read.result.kind, (uint32_t)INTROSPECTION_TYPE_STRING);
    EXPECT_EQ(read.result.dimensions, 1u);

    const IntrospectionType &first = read.parameters[0];
    EXPECT_EQ(Code(first), "&A2i4<Color<RGB>>");
    EXPECT_EQ(first.kind, (uint32_t)INTROSPECTION_TYPE_INT32);
    EXPECT_EQ(first.byReference, 1);
    EXPECT_EQ(first.dimensions, 2u);
    EXPECT_EQ(Name(first), "Color<RGB>") << "an enumeration whose name holds brackets";

    EXPECT_EQ(read.parameters[1].kind, (uint32_t)INTROSPECTION_TYPE_CSTRING);
    EXPECT_EQ(read.parameters[2].kind, (uint32_t)INTROSPECTION_TYPE_DOUBLE);
    EXPECT_EQ(read.parameters[3].kind, (uint32_t)INTROSPECTION_TYPE_UINT16);
    EXPECT_EQ(read.parameters[4].kind, (uint32_t)INTROSPECTION_TYPE_OBJECT);
    EXPECT_EQ(Name(read.parameters[4]), "Dictionary<String, Int>");
    // TypeName gives the kind's name, Object, not the class name carried in the code.
    EXPECT_EQ(Introspection_TypeName(read.parameters[4].kind), std::string("Object"));
    EXPECT_EQ(read.parameters[5].kind, (uint32_t)INTROSPECTION_TYPE_INT64);
    EXPECT_EQ(Name(read.parameters[5]), "Mode");

    // Only what fits is stored; the count is the whole text's.
    IntrospectionType one[1];
    IntrospectionType result{};
    // Eight parameters are counted even though the buffer holds one. The one stored is the leading
    // i8.
    EXPECT_EQ(Introspection_ReadSignature("%%i8i8i8i8i8sss", &result, one, 1), 8);
    EXPECT_EQ(one[0].kind, (uint32_t)INTROSPECTION_TYPE_INT64);
    // With null buffers and zero capacity, the reader only counts.
    EXPECT_EQ(Introspection_ReadSignature("%%i8i8i8i8i8sss", nullptr, nullptr, 0), 8);
}

TEST_F(SignatureReader, RefusesMalformedTextsWithAMessageThatSaysWhy)
{
    const struct {
        const char *text;
        const char *reason;
    } cases[] = {
        {"", "begins with \"%\""},
        {"i8", "begins with \"%\""},
        {"%", "missing"},
        {"%i8", "the \"%\" before the parameters is missing"},
        {"%si8%", "the result is one type code"},
        {"%&s%", "a result cannot be passed by reference"},
        {"%%s%", "only two \"%\""},
        {"%%x8", "no such size"},
        {"%%q", "unknown type letter"},
        {"%%>", "unknown type letter"},
        {"%%o<Window>>", "unknown type letter"},
        {"%%i", "needs its size"},
        {"%%i3", "no such size"},
        {"%%b1", "no such size"},
        {"%%i8888", "too long"},
        {"%%o", "needs its class"},
        {"%%o<Window", "no closing"},
        {"%%o<A<B>", "no closing"},
        {"%%o<>", "empty"},
        {"%%s<Name>", "takes no name"},
        {"%%?", "\"?\" must name"},
        {"%%?<Str255>", "\"?\" must name"},
        {"%%&", "type letter is missing"},
        {"%%A", "number of dimensions"},
        {"%%A0s", "number of dimensions must be"},
        {"%%A2", "type letter is missing"},
    };
    // Each malformed text must give -1 and raise a RuntimeException whose message quotes the text
    // and names the reason.
    for (const auto &c : cases) {
        IntrospectionType result{};
        IntrospectionType parameters[4];
        EXPECT_EQ(Introspection_ReadSignature(c.text, &result, parameters, 4), -1) << c.text;
        EXPECT_EQ(PendingClassName(), "RuntimeException") << c.text;
        const std::string message = PendingMessage();
        // The text is searched for inside quotes, so the empty text must show up as two adjacent
        // quote marks.
        EXPECT_NE(message.find("\"" + std::string(c.text) + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.text << ": " << message;
        ClearException();
    }

    // A null text is refused in the same way, with a RuntimeException.
    EXPECT_EQ(Introspection_ReadSignature(nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
}

} // namespace
