/*
 * Converts variants to integers and wide text, with the string-to-integer rule as the main work.
 * StrToInt32Rule tries a chain of parsers from the strictest meaning to the loosest: a rounded
 * decimal number, then hexadecimal, then a truth word, then a floating-point form reduced to 0 or
 * 1. The order decides the result, since a text may suit more than one parser. The parsers report
 * failure by their return value, and the rule turns the final failure or an overflow into an
 * exception.
 */
#include "Variant.h"

#include <string>

namespace {

std::string CastMessage(const char* pattern, std::string_view from, std::string_view to)
{
    std::string m(pattern);
    m += " variant of type (";
    m += from;
    m += ") into type (";
    m += to;
    m += ")";
    return m;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// Line breaks around a text count like blanks, as hand-formatting leaves them.
bool IsBlankOrLineBreak(char16_t c) { return IsBlank(c) || c == u'\n' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view TrimBlanks(std::u16string_view s)
{
    while (!s.empty() && IsBlankOrLineBreak(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrLineBreak(s.back())) s.remove_suffix(1);
    return s;
}

// The word must be given in lower case, since only the text is folded, and only its letters A to
// Z.
bool EqualsNoCase(std::u16string_view s, std::string_view word)
{
    if (s.size() != word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[i])) return false;
    }
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Step 3 of the integer rule, on the 8-bit text.
bool StrictStrToInt32(const std::string& s, int32_t& value)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return false;

    size_t hexStart = std::string::npos;
    // Accepts $FF, xFF and 0xFF, all giving 255. No sign may stand before the prefix.
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') hexStart = i + 1;
    else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) hexStart = i + 2;

    if (hexStart != std::string::npos) {
        if (hexStart == s.size()) return false;
        uint32_t v = 0;
        int significant = 0;
        for (size_t k = hexStart; k < s.size(); ++k) {
            const int d = HexValue(s[k]);
            if (d < 0) return false;
            // Leading zeros do not count towards the limit of eight digits, so $00000000FF is
            // still 255, while nine significant digits would not fit in 32 bits.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        // The 32 bits are taken as they are, so $FFFFFFFF becomes -1.
        value = static_cast<int32_t>(v);
        return true;
    }

    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // One more than the largest positive value is let through here because -2147483648 needs
        // it; the check after the sign is applied refuses it when positive. Stopping here also
        // keeps v far from overflowing on long input.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<int32_t>(v);
    return true;
}

} // namespace

EVariantTypeCastError::EVariantTypeCastError(std::string_view fromType, std::string_view toType)
    : EVariantError(CastMessage("Could not convert", fromType, toType)) {}

EVariantOverflowError::EVariantOverflowError(std::string_view fromType, std::string_view toType)
    : EVariantError(CastMessage("Overflow while converting", fromType, toType)) {}

const char* VarKindName(TVarKind kind)
{
    switch (kind) {
    case TVarKind::Null: return "Null";
    case TVarKind::OleStr: return "OleStr";
    case TVarKind::Integer: return "Integer";
    }
    return "Unknown";
}

int32_t VarToInt32(const Variant& v)
{
    switch (v.Kind()) {
    case TVarKind::Integer: return v.Int();
    case TVarKind::OleStr: return StrToInt32Rule(v.Text());
    case TVarKind::Null: break;
    }
    throw EVariantTypeCastError("Null", "Integer");
}

WideString VarToWide(const Variant& v)
{
    switch (v.Kind()) {
    case TVarKind::OleStr: return v.Text();
    case TVarKind::Integer: return AsciiToWide(IntToStr(v.Int()));
    case TVarKind::Null: break;
    }
    // Null reads as empty text here, whereas VarToInt32 throws for it.
    return WideString();
}

int32_t StrToInt32Rule(const WideString& text)
{
    // Empty text is reported as Null. Text of blanks alone passes this test and fails at the end
    // of the chain instead.
    if (text.empty()) throw EVariantTypeCastError("Null", "Integer");

    int32_t value = 0;
    switch (LocaleStrToInt32(text, value)) {
    case TLocaleIntResult::Ok: return value;
    // Overflow ends the chain at once, so a number too large is never reduced to 1 by the
    // floating-point step below.
    case TLocaleIntResult::Overflow: throw EVariantOverflowError("OleStr", "Integer");
    case TLocaleIntResult::NotANumber: break;
    }

    // Reached by forms the first parser refuses, such as "0x10", which gives 16.
    if (StrictStrToInt32(WideToAnsi(text), value)) return value;

    bool truth = false;
    if (LocaleStrToBool(text, truth)) return truth ? 1 : 0;
    bool nonZero = false;
    // What gets this far is mainly exponent notation: "1e3" gives 1 and "0e3" gives 0, not the
    // number's value.
    if (LocaleStrIsFloat(text, nonZero)) return nonZero ? 1 : 0;
    if (EqualsNoCase(text, "true")) return 1;
    if (EqualsNoCase(text, "false")) return 0;
    // Names Boolean because the last conversions tried were truth values.
    throw EVariantTypeCastError("OleStr", "Boolean");
}

TLocaleIntResult LocaleStrToInt32(std::u16string_view text, int32_t& value)
{
    std::u16string_view s = TrimBlanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }

    // Integer part, with optional groups of three after a ",".
    const size_t intStart = i;
    size_t groupDigits = 0;
    bool grouped = false;
    bool overflow = false;
    int64_t v = 0;
    const auto addDigit = [&](char16_t c) {
        v = v * 10 + (c - u'0');
        // Holding v at 2^32 prevents int64_t overflow on long input, and the flag remembers the
        // excess. Parsing goes on, so "99999999999x" is still NotANumber and not Overflow.
        if (v > 4294967296LL) {
            overflow = true;
            v = 4294967296LL;
        }
    };
    while (i < s.size()) {
        if (IsDigit(s[i])) {
            addDigit(s[i]);
            ++groupDigits;
            ++i;
        } else if (s[i] == u',' && i > intStart) {
            // The first group may have one to three digits and later ones exactly three: "1,234"
            // passes, "1234,567" fails here, and "12,34" fails at the check after the loop.
            if (grouped ? groupDigits != 3 : groupDigits > 3) return TLocaleIntResult::NotANumber;
            grouped = true;
            groupDigits = 0;
            ++i;
        } else {
            break;
        }
    }
    if (grouped && groupDigits != 3) return TLocaleIntResult::NotANumber;
    const size_t intDigits = i - intStart;

    // Fraction: only its first digit and whether anything follows matter.
    int firstFraction = -1;
    bool restNonZero = false;
    size_t fractionDigits = 0;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            if (fractionDigits == 0) firstFraction = s[i] - u'0';
            else if (s[i] != u'0') restNonZero = true;
            ++fractionDigits;
            ++i;
        }
    }
    // Needs a digit on at least one side of the point: "5." and ".5" pass, "." does not. Anything
    // left over refuses the whole text.
    if (i != s.size() || (intDigits == 0 && fractionDigits == 0)) return TLocaleIntResult::NotANumber;

    // Rounds half to even on the magnitude, before the sign: "2.5" gives 2, "3.5" gives 4, "2.51"
    // gives 3 and "-2.5" gives -2.
    if (firstFraction > 5 || (firstFraction == 5 && (restNonZero || (v % 2) == 1))) ++v;
    if (negative) v = -v;
    // Tested after rounding, since rounding can cross the limit: "2147483647.5" becomes 2147483648
    // and overflows. The output is left unchanged unless the result is Ok.
    if (overflow || v > 2147483647LL || v < -2147483648LL) return TLocaleIntResult::Overflow;
    value = static_cast<int32_t>(v);
    return TLocaleIntResult::Ok;
}

bool LocaleStrToBool(std::u16string_view text, bool& value)
{
    const std::u16string_view s = TrimBlanks(text);
    if (EqualsNoCase(s, "true")) {
        value = true;
        return true;
    }
    if (EqualsNoCase(s, "false")) {
        value = false;
        return true;
    }
    return false;
}

bool LocaleStrIsFloat(std::u16string_view text, bool& nonZero)
{
    const std::u16string_view s = TrimBlanks(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    size_t digits = 0;
    bool anyNonZero = false;
    while (i < s.size() && IsDigit(s[i])) {
        anyNonZero |= s[i] != u'0';
        ++digits;
        ++i;
    }
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            anyNonZero |= s[i] != u'0';
            ++digits;
            ++i;
        }
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++expDigits;
            ++i;
        }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (expDigits == 0) return false;
    }
    if (i != s.size()) return false;
    // Only the digits before the exponent count, so "1e-400" is nonzero although a double would
    // round it to zero.
    nonZero = anyNonZero;
    return true;
}
