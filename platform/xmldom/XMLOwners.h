// Owners of libxml2 objects. Internal to the document layer; the C types
// stay declared only.
#pragma once

#include <memory>

struct _xmlDoc;
struct _xmlNode;

struct XmlDocFree {
    void operator()(_xmlDoc* doc) const noexcept;
};
// A whole document, freed with its nodes.
using XmlDocPtr = std::unique_ptr<_xmlDoc, XmlDocFree>;

struct XmlNodeFree {
    void operator()(_xmlNode* node) const noexcept;
};
// A node unlinked from its tree, freed with its subtree. It must go before
// the document it came from, whose dictionary may hold its names.
using XmlNodePtr = std::unique_ptr<_xmlNode, XmlNodeFree>;
