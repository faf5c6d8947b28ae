#include <gtest/gtest.h>

#include "Exceptions.h"
#include "Interfaces.h"
#include "WideText.h"

// Text survives the round trip through 8-bit text, whatever its script.
TEST(WideText, RoundTripKeepsEveryCharacter)
{
    const WideString text = u"Kæse Œuvre € 東京 \U0001F600";
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
}

// Broken input bytes become the replacement character instead of vanishing.
TEST(WideText, InvalidUtf8BecomesReplacement)
{
    EXPECT_EQ(AnsiToWide("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(AnsiToWide("\xc3"), u"\uFFFD");
    EXPECT_EQ(WideToAnsi(u"x\xD800"), "x\xEF\xBF\xBD");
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
        try {
            IntfCast<IBar>(foo);
            FAIL();
        } catch (const EIntfCastError& e) {
            EXPECT_STREQ(e.what(), "Interface not supported");
        }
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(MakeGUID("{821771AA-C545-4CB8-BD76-10451132FC0B}").D1, 0x821771AAu);
}
