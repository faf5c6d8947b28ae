/*
 * Converts between UTF-8 and UTF-16 by hand, one code point at a time, without calling on the
 * locale. Decoding checks each sequence whole before accepting it and otherwise keeps its first
 * byte as a lone surrogate, which encoding turns back into that byte. The conversions replace or
 * preserve bad input and do not report it.
 */
#include "WideText.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte that is not UTF-8 is kept as kByteEscape + byte (0x80..0xFF).
constexpr char16_t kByteEscape = 0xDC00;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsByteEscape(char32_t c) { return c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF; }

void AppendUtf8(AnsiString& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(WideString& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

} // namespace

WideString AnsiToWide(std::string_view text)
{
    WideString out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        // The length stays 0 for a lead byte that cannot start a sequence, such as a stray 0x80.
        // The bound check keeps the loop below from reading past a truncated end.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past
        // Unicode's end and encoded surrogates. Accepting a surrogate would make ED B2 80 look
        // like the kept byte 0x80, and the round trip would lose the original bytes.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            AppendUtf16(out, cp);
            i += len;
        } else {
            out += static_cast<char16_t>(kByteEscape + b0);
            // Only one byte is passed over, so good text after a broken sequence is still read: E2
            // 41 gives U+DCE2 and then "A".
            ++i;
        }
    }
    return out;
}

AnsiString WideToAnsi(std::u16string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Pairs are tested before kept bytes because the ranges overlap: DC80 after D83D is the
        // second half of U+1F480, not the byte 0x80.
        if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsByteEscape(cp)) {
            // Written raw, not through AppendUtf8, which would encode it as a character of two
            // bytes.
            out += static_cast<char>(cp - kByteEscape);
            continue;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

WideString ReadableText(std::u16string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    WideString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (IsByteEscape(c)) {
            // U+DCE9 gives the byte 0xE9 and shows as \xe9. Text that already held those four
            // characters looks the same, so this form cannot be converted back.
            const unsigned byte = c - kByteEscape;
            out += u"\\x";
            out += static_cast<char16_t>(kHex[byte >> 4]);
            out += static_cast<char16_t>(kHex[byte & 0xF]);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += static_cast<char16_t>(kReplacement);
        } else {
            out += c;
        }
    }
    return out;
}

WideString AsciiToWide(std::string_view ascii)
{
    return WideString(ascii.begin(), ascii.end());
}

AnsiString IntToStr(long long value)
{
    return std::to_string(value);
}
