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

// The bytes this process may still take: the least of what the system has
// available, the room under its address-space and data limits, and the room
// under its control group's memory limits, as far as they can be read.
long long MemoryAvailable();

// How much memory the tree of a description may take, in bytes, as the
// parser estimates it node by node.
struct TreeBudget {
    long long available;  // what the process may take when parsing starts
    long long tree;       // what its tree may take of that

    // Of `available`, a reserve for the program itself, and of the rest a
    // share for the tree; the other share is for what is built from the tree
    // (the report and its pages come to about as much again).
    static TreeBudget Of(long long available);
};

// Reads the file and parses it; never null. Raises EDOMParseError when the
// file cannot be read, is not well-formed, or its tree would not fit in the
// memory available.
XmlDocPtr ParseXMLFile(const WideString& fileName, bool preserveWhiteSpace);

// Parses bytes already in memory, with the same safety and clean-up, within
// the budget of the memory available now or within `budget`.
XmlDocPtr ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace);
XmlDocPtr ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace, TreeBudget budget);

// The first 40 characters of line number `line` (1 is the first) of a
// document's bytes in the given encoding (empty: UTF-8), as a parse failure
// quotes it; empty when there is no such line.
WideString SourceLine(std::string_view bytes, const std::string& encoding, int line);
