// The variant of the XML layer: null, wide text or a 32-bit signed integer,
// with the conversions the binding uses and their exact failure messages.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "Exceptions.h"
#include "WideText.h"

// Base of the variant conversion failures.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EVariantError {
public:
    using EVariantError::EVariantError;
    EVariantTypeCastError(std::string_view fromType, std::string_view toType);
};

// "Overflow while converting variant of type (%s) into type (%s)".
class EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
    EVariantOverflowError(std::string_view fromType, std::string_view toType);
};

enum class TVarKind { Null, OleStr, Integer };

// The kind's name as the conversion messages give it: "Null", "OleStr", "Integer".
const char* VarKindName(TVarKind kind);

class Variant {
public:
    Variant() = default;                       // null
    Variant(WideString text) : value_(std::move(text)) {}
    Variant(const char16_t* text) : value_(WideString(text)) {}
    Variant(int32_t value) : value_(value) {}
    // ASCII text widened into a wide-text variant.
    static Variant FromAscii(std::string_view ascii) { return Variant(AsciiToWide(ascii)); }

    TVarKind Kind() const noexcept { return static_cast<TVarKind>(value_.index()); }
    bool IsNull() const noexcept { return Kind() == TVarKind::Null; }
    void Clear() noexcept { value_ = std::monostate{}; }

    // The held text; only valid when Kind() is OleStr.
    const WideString& Text() const { return std::get<WideString>(value_); }
    // The held integer; only valid when Kind() is Integer.
    int32_t Int() const { return std::get<int32_t>(value_); }

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    std::variant<std::monostate, WideString, int32_t> value_;
};

// The variant as a 32-bit signed integer. Null fails with EVariantTypeCastError
// ("Null", "Integer"); text goes through StrToInt32Rule.
int32_t VarToInt32(const Variant& v);

// The variant as text: text as it is, an integer in decimal ("-" when
// negative, no "+", no leading zeros), null as the empty string.
WideString VarToWide(const Variant& v);

// The integer rule for text, in this order; the first step that yields a
// number gives the result:
//  1. the empty text fails with EVariantTypeCastError ("Null", "Integer");
//  2. LocaleStrToInt32: a number in range is the result; one out of range
//     fails with EVariantOverflowError ("OleStr", "Integer");
//  3. the strict reading: leading spaces, then an optional sign and decimal
//     digits in range, or (no sign) "$", "x", "X", "0x" or "0X" and at most
//     eight significant hexadecimal digits taken as a 32-bit pattern;
//     nothing may follow;
//  4. a truth value: LocaleStrToBool, else a floating-point number (true when
//     not zero), else "True" or "False" in any case; true is 1, false 0;
//  5. otherwise EVariantTypeCastError ("OleStr", "Boolean").
int32_t StrToInt32Rule(const WideString& text);

// The locale-aware conversions. The locale is fixed: decimal point ".",
// digit group separator ",", blanks are space and tab; line breaks (CR, LF)
// before and after the text count like blanks.
//
// LocaleStrToInt32 accepts: blanks, then an optional "+" or "-", then decimal
// digits, optionally grouped by "," in groups of three after the first group
// ("1,234,567"), then optionally "." and more digits (a fraction, rounded to
// the nearest integer, halves to even), then blanks. At least one digit must
// come before or after the point. Nothing else: no hexadecimal, no exponent,
// no currency sign, no parentheses.
enum class TLocaleIntResult { Ok, Overflow, NotANumber };
TLocaleIntResult LocaleStrToInt32(std::u16string_view text, int32_t& value);

// LocaleStrToBool accepts the words "True" and "False" in any case, with
// blanks around them, and gives true or false; any other text gives nothing
// (returns false).
bool LocaleStrToBool(std::u16string_view text, bool& value);

// Whether the text is a floating-point number: blanks, an optional sign,
// digits with an optional "." fraction (at least one digit), an optional
// exponent "e" or "E" with an optional sign and digits, blanks. When it is,
// nonZero tells whether any digit of the mantissa is not 0.
bool LocaleStrIsFloat(std::u16string_view text, bool& nonZero);
