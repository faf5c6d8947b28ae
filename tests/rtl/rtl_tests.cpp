#include <gtest/gtest.h>

#include "Exceptions.h"
#include "FailsWith.h"
#include "Interfaces.h"
#include "WideText.h"

// Text survives the round trip through 8-bit text, whatever its script.
TEST(WideText, RoundTripKeepsEveryCharacter)
{
    const WideString text = u"Kæse Œuvre € 東京 \U0001F600";
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
}

// Bytes that are not UTF-8 (a Latin-1 file name, a cut or overlong sequence,
// an encoded surrogate) survive the way to wide text and back, and are shown
// as \xhh; other unpaired surrogates become the replacement character.
TEST(WideText, BytesThatAreNotUtf8AreKept)
{
    const struct {
        std::string bytes;
        std::u16string wide;
        std::u16string shown;
    } cases[] = {
        {"K\xe4se.xml", u"K\xDCE4" u"se.xml", u"K\\xe4se.xml"},
        {"a\xff" "b", u"a\xDCFF" u"b", u"a\\xffb"},
        {"\xc3", u"\xDCC3", u"\\xc3"},
        {"\xc0\xaf", u"\xDCC0\xDCAF", u"\\xc0\\xaf"},
        {"\xed\xb2\x80", u"\xDCED\xDCB2\xDC80", u"\\xed\\xb2\\x80"},
        {"\xc3\xa4\xe4", u"\u00E4\xDCE4", u"\u00E4\\xe4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(AnsiToWide(c.bytes), c.wide);
        EXPECT_EQ(WideToAnsi(c.wide), c.bytes);
        EXPECT_EQ(ReadableText(AnsiToWide(c.bytes)), c.shown);
    }
    EXPECT_EQ(WideToAnsi(u"x\xD800"), "x\xEF\xBF\xBD");
    EXPECT_EQ(WideToAnsi(u"x\xDC41"), "x\xEF\xBF\xBD");
    EXPECT_EQ(ReadableText(u"x\xD800 \U0001F600"), u"x\uFFFD \U0001F600");
}

TEST(Exceptions, ListErrorMessage)
{
    EXPECT_STREQ(EListError::IndexOutOfBounds(-1).what(), "List index out of bounds (-1)");
    EXPECT_EQ(EListError::IndexOutOfBounds(7).Message(), u"List index out of bounds (7)");
}

namespace {
struct IFoo : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{11111111-2222-3333-4444-555555555555}");
    virtual int Foo() = 0;
};
struct IBar : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{AAAAAAAA-2222-3333-4444-555555555555}");
};
class FooObject final : public TInterfacedObject<IFoo> {
public:
    explicit FooObject(bool* destroyed) : destroyed_(destroyed) {}
    ~FooObject() override { *destroyed_ = true; }
    int Foo() override { return 42; }

private:
    bool* destroyed_;
};
} // namespace

// The last reference frees the object; the cast fails with the platform's text.
TEST(Interfaces, CountingAndCasts)
{
    bool destroyed = false;
    {
        IntfPtr<IFoo> foo(new FooObject(&destroyed));
        IntfPtr<IInterface> base = IntfCast<IInterface>(foo);
        EXPECT_EQ(IntfCast<IFoo>(base)->Foo(), 42);
        EXPECT_FALSE(TryQuery<IBar>(foo));
        void* obj = &destroyed;
        EXPECT_FALSE(foo->QueryInterface(IBar::IID, &obj));
        EXPECT_EQ(obj, nullptr);
        EXPECT_FAILS_WITH(EIntfCastError, "Interface not supported", IntfCast<IBar>(foo));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(MakeGUID("{821771AA-C545-4CB8-BD76-10451132FC0B}").D1, 0x821771AAu);
}
