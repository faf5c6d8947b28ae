#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "FailsWith.h"
#include "Variant.h"

namespace {

const char* kNullInteger = "Could not convert variant of type (Null) into type (Integer)";
const char* kStrBoolean = "Could not convert variant of type (OleStr) into type (Boolean)";
const char* kOverflow = "Overflow while converting variant of type (OleStr) into type (Integer)";

enum class Fails { No, Cast, Overflow };

struct RuleCase {
    const char16_t* text;
    int32_t value;
    Fails fails = Fails::No;
    const char* message = nullptr;
};

// One row per text: the value it reads as, or the failure with its message.
const RuleCase kRuleCases[] = {
    // Step 1: the empty value.
    {u"", 0, Fails::Cast, kNullInteger},
    // Step 2: the locale-aware conversion.
    {u"42", 42},
    {u"-1", -1},
    {u"+7", 7},
    {u"2147483647", INT32_MAX},
    {u"-2147483648", INT32_MIN},
    {u"2147483648", 0, Fails::Overflow, kOverflow},
    {u"-2147483649", 0, Fails::Overflow, kOverflow},
    {u"99999999999999999999999", 0, Fails::Overflow, kOverflow},
    {u"  42\t", 42},
    {u"\n  5\n", 5},
    {u"\r\n-5 \r\n", -5},
    {u"\n1.5\n", 2},
    {u"1,234,567", 1234567},
    {u"1.5", 2},
    {u"2.5", 2},
    {u"-2.5", -2},
    {u"2.51", 3},
    {u"2147483647.5", 0, Fails::Overflow, kOverflow},
    {u".5", 0},
    // Step 3: the strict reading, hexadecimal forms included.
    {u"0x1A", 26},
    {u"0X1a", 26},
    {u"x1A", 26},
    {u"X1A", 26},
    {u"$1A", 26},
    {u"   $1A", 26},
    {u"0xFFFFFFFF", -1},
    {u"$80000000", INT32_MIN},
    {u"0x00000000000F", 15},
    // Not readable by step 3: nine significant digits, a sign before the
    // prefix, a trailing blank, a prefix alone.
    {u"0x123456789", 0, Fails::Cast, kStrBoolean},
    {u"-0x1A", 0, Fails::Cast, kStrBoolean},
    {u"0x1A ", 0, Fails::Cast, kStrBoolean},
    {u"$", 0, Fails::Cast, kStrBoolean},
    {u"1,23", 0, Fails::Cast, kStrBoolean},
    // Step 4: truth values and floating-point numbers.
    {u"True", 1},
    {u"false", 0},
    {u"TRUE", 1},
    {u" False ", 0},
    {u"\n  True\n", 1},
    {u"1e3", 1},
    {u"0.0e7", 0},
    // Step 5.
    {u"abc", 0, Fails::Cast, kStrBoolean},
    {u"12abc", 0, Fails::Cast, kStrBoolean},
    {u"\uFF14\uFF12", 0, Fails::Cast, kStrBoolean},
    {u"  ", 0, Fails::Cast, kStrBoolean},
    {u"\n \n", 0, Fails::Cast, kStrBoolean},
    {u"4\n2", 0, Fails::Cast, kStrBoolean},
};

std::string Show(const char16_t* text) { return "\"" + WideToAnsi(text) + "\""; }

} // namespace

// Every row of the integer rule gives its value or fails with its exact message.
TEST(IntegerRule, Table)
{
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(Show(c.text));
        switch (c.fails) {
        case Fails::No:
            EXPECT_EQ(StrToInt32Rule(c.text), c.value);
            break;
        case Fails::Cast:
            EXPECT_FAILS_WITH(EVariantTypeCastError, c.message, StrToInt32Rule(c.text));
            break;
        case Fails::Overflow:
            EXPECT_FAILS_WITH(EVariantOverflowError, c.message, StrToInt32Rule(c.text));
            break;
        }
    }
}

// Null converts to no integer; an integer variant is itself; text follows the rule.
TEST(Variant, ToInteger)
{
    if (const auto e = FailureOf<EVariantTypeCastError>([] { VarToInt32(Variant()); })) {
        EXPECT_EQ(e->Message(), u"Could not convert variant of type (Null) into type (Integer)");
    }
    EXPECT_EQ(VarToInt32(Variant(int32_t{-9})), -9);
    EXPECT_EQ(VarToInt32(Variant(u"0x10")), 16);
}

// Integers become plain decimal text; null becomes the empty text.
TEST(Variant, ToText)
{
    EXPECT_EQ(VarToWide(Variant(int32_t{-7})), u"-7");
    EXPECT_EQ(VarToWide(Variant(INT32_MIN)), u"-2147483648");
    EXPECT_EQ(VarToWide(Variant(int32_t{0})), u"0");
    EXPECT_EQ(VarToWide(Variant()), u"");
    EXPECT_EQ(VarToWide(Variant::FromAscii("NoOfLabels")), u"NoOfLabels");
}

// The decimal text of a 32-bit value reads back as the same value, at both
// ends of the range, around zero and in between.
TEST(Variant, DecimalRoundTrip)
{
    for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 1000000, INT32_MAX - 1, INT32_MAX})
        EXPECT_EQ(StrToInt32Rule(VarToWide(Variant(v))), v);
}

// The failures share one base so that callers can tell them from other errors.
TEST(Variant, ErrorClasses)
{
    EXPECT_THROW(StrToInt32Rule(u"x"), EVariantError);
    EXPECT_THROW(StrToInt32Rule(u"4294967296"), EVariantError);
    EXPECT_THROW(StrToInt32Rule(u""), Exception);
    EXPECT_STREQ(VarKindName(Variant(u"a").Kind()), "OleStr");
    EXPECT_STREQ(VarKindName(Variant().Kind()), "Null");
    EXPECT_STREQ(VarKindName(Variant(int32_t{1}).Kind()), "Integer");
}
