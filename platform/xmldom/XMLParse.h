// Reading and parsing a file into a libxml2 tree, safely. Internal to the
// document layer.
#pragma once

#include <string>
#include <string_view>

#include "WideText.h"
#include "XMLOwners.h"

// Files larger than this are refused before reading.
constexpr long long kMaxDocumentBytes = 1LL << 30;
// The most characters that entity references of one document may expand to.
constexpr long long kMaxEntityExpansion = 10'000'000;

// Reads the file and parses it; never null. Raises EDOMParseError when the
// file cannot be read or is not well-formed.
XmlDocPtr ParseXMLFile(const WideString& fileName, bool preserveWhiteSpace);

// Parses bytes already in memory, with the same safety and clean-up.
XmlDocPtr ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace);

// The first 40 characters of line number `line` (1 is the first) of a
// document's bytes in the given encoding (empty: UTF-8), as a parse failure
// quotes it; empty when there is no such line.
WideString SourceLine(std::string_view bytes, const std::string& encoding, int line);
