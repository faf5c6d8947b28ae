// Wide (UTF-16) and 8-bit text, and the conversions between them.
//
// The system's 8-bit code page is UTF-8 here, whatever the process locale,
// so no character is lost on the way from wide text to 8-bit text and back.
// Bytes that are not UTF-8 (a file name in another encoding, say) are not
// lost either: each becomes a lone low surrogate U+DC80..U+DCFF and turns
// back into the same byte.
#pragma once

#include <string>
#include <string_view>

using WideString = std::u16string;
using AnsiString = std::string;

// UTF-8 to UTF-16. Each byte of a sequence that is not valid UTF-8 becomes
// U+DC00 plus the byte.
WideString AnsiToWide(std::string_view text);

// UTF-16 to UTF-8. An unpaired U+DC80..U+DCFF becomes the byte it stands
// for; any other unpaired surrogate becomes U+FFFD.
AnsiString WideToAnsi(std::u16string_view text);

// The text as it is shown to the user: a byte kept by AnsiToWide appears as
// \xhh (two lower-case hex digits), any other unpaired surrogate as U+FFFD.
WideString ReadableText(std::u16string_view text);

// Widens ASCII text one character to one code unit.
WideString AsciiToWide(std::string_view ascii);

// Decimal text of an integer: a leading "-" when negative, no leading zeros.
AnsiString IntToStr(long long value);
