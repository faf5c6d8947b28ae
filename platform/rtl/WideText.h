// Wide (UTF-16) and 8-bit text, and the conversions between them.
//
// The system's 8-bit code page is UTF-8 here, whatever the process locale,
// so no character is lost on the way from wide text to 8-bit text and back.
#pragma once

#include <string>
#include <string_view>

using WideString = std::u16string;
using AnsiString = std::string;

// UTF-8 to UTF-16. A byte sequence that is not valid UTF-8 becomes U+FFFD.
WideString AnsiToWide(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
AnsiString WideToAnsi(std::u16string_view text);

// Widens ASCII text one character to one code unit.
WideString AsciiToWide(std::string_view ascii);

// Decimal text of an integer: a leading "-" when negative, no leading zeros.
AnsiString IntToStr(long long value);
