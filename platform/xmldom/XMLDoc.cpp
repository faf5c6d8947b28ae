/*
 * Puts reference-counted node, list and collection objects over a libxml2 tree and creates them on
 * demand. A node builds its child list on first use from bare libxml2 pointers, and an entry is
 * exchanged for an object when it is asked for as one; name lookups and text reads can work on the
 * libxml2 nodes alone. The _private field of a libxml2 node leads back to its object. Once a list
 * is built, insertions and removals have to go through it, because that keeps the tree, the
 * entries, the name index and the owner's hosted collections in step. The document links its live
 * objects, so that its destructor can cut those still held elsewhere off from the tree.
 */
#include "XMLDoc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include <strings.h>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "XMLDocument.h"
#include "XMLParse.h"

namespace {

const char* kNotSingleText = "Element does not contain a single text node";

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
const xmlChar* XmlChars(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

WideString Wide(const xmlChar* s) { return s ? AnsiToWide(Chars(s)) : WideString(); }

// Only for elements: libxml2's document and DTD structures share just the leading fields of
// xmlNode and hold something else where ns would be. An element in a default namespace has an ns
// without a prefix and gives null too.
const xmlChar* PrefixOf(const xmlNode* n)
{
    return n->ns && n->ns->prefix ? n->ns->prefix : nullptr;
}

const xmlChar* NamespaceOf(const xmlNode* n)
{
    // An empty href, as left by xmlns="", counts as no namespace.
    return n->ns && n->ns->href && *n->ns->href ? n->ns->href : nullptr;
}

// Qualified name of an element in UTF-8.
std::string QualifiedName(const xmlNode* n)
{
    std::string q;
    if (const xmlChar* p = PrefixOf(n)) {
        q = Chars(p);
        q += ':';
    }
    q += Chars(n->name);
    return q;
}

// Whether the element's qualified or local name is the UTF-8 text name.
bool NameMatchesUtf8(const xmlNode* n, std::string_view name)
{
    // Most children differ in their first bytes: compare without measuring
    // the element's name first.
    const xmlChar* z = n->name;
    // The walk stops at the terminating zero of z, so it never reads past the element's name. For
    // name "ab" and element "abc" it stops at i = 2 with z[2] = 'c', which is no match, and the
    // prefixed form is tried next.
    size_t i = 0;
    while (i < name.size() && z[i] != 0 && z[i] == static_cast<unsigned char>(name[i])) ++i;
    if (i == name.size() && z[i] == 0) return true;
    const xmlChar* prefix = PrefixOf(n);
    if (!prefix) return false;
    const std::string_view local = Chars(n->name);
    const std::string_view p = Chars(prefix);
    // The length is tested first, which keeps name[p.size()] in range. "soap:Body" has 9 = 4 + 1 +
    // 4 characters, with the colon at position 4.
    return name.size() == p.size() + 1 + local.size() && name.compare(0, p.size(), p) == 0 && name[p.size()] == ':'
        && name.compare(p.size() + 1, std::string_view::npos, local) == 0;
}

bool IsElement(const xmlNode* n) { return n->type == XML_ELEMENT_NODE; }

// The lookup's namespace rule: in a parent with a namespace only child
// elements of that namespace qualify, compared without regard to case.
bool Qualifies(const xmlNode* parent, const xmlNode* child)
{
    if (!IsElement(child)) return false;
    // A document as parent, or an element without a namespace, sets no condition: there every
    // child element qualifies, whatever its own namespace.
    const xmlChar* parentNs = IsElement(parent) ? NamespaceOf(parent) : nullptr;
    if (!parentNs) return true;
    const xmlChar* ns = NamespaceOf(child);
    return ns && xmlStrcasecmp(ns, parentNs) == 0;
}

// Lists up to this length are searched by walking them.
constexpr size_t kIndexThreshold = 16;

// A child list's entry: the child's libxml2 node, or its object tagged with
// the low bit.
constexpr uintptr_t kWrapped = 1;
bool IsWrapped(uintptr_t e) { return (e & kWrapped) != 0; }
TXMLNode* ObjectOf(uintptr_t e) { return reinterpret_cast<TXMLNode*>(e & ~kWrapped); }
// Only for an entry without the tag, since no bit is masked off here.
xmlNode* RawNodeOf(uintptr_t e) { return reinterpret_cast<xmlNode*>(e); }
uintptr_t EntryOf(xmlNode* n) { return reinterpret_cast<uintptr_t>(n); }
// Objects and libxml2 nodes are aligned to more than one byte, so the low bit of their addresses
// is zero and free to carry the tag.
uintptr_t EntryOf(TXMLNode* o) { return reinterpret_cast<uintptr_t>(o) | kWrapped; }

// The element's only text node, made empty first when it has no child (and
// taken into list, the element's child list when built); EXMLDocError for
// any other content.
xmlNode* SingleTextOf(xmlNode* n, TXMLNodeList* list)
{
    if (!n->children) {
        xmlNode* text = xmlNewDocText(n->doc, reinterpret_cast<const xmlChar*>(""));
        if (!text) throw EXMLDocError("Out of memory");
        // The element has no children, so xmlAddChild keeps this very node. Next to an existing
        // text node it would merge the content and free text, and the returned pointer would
        // dangle.
        xmlAddChild(n, text);
        if (list) list->Appended(text);
        return text;
    }
    // A single CDATA section is refused as well, and so is text split by a comment: "a", the
    // comment and "b" are three children.
    if (n->children->next || n->children->type != XML_TEXT_NODE) throw EXMLDocError(kNotSingleText);
    return n->children;
}

[[noreturn]] void ThrowNotFound(std::u16string_view name)
{
    throw EXMLDocError("Node \"" + WideToAnsi(name) + "\" not found");
}

// Whether the node's children belong to it in the tree. The document type
// lists its declarations; below a declaration (an entity's parsed text, whose
// references lead back to declarations) nothing is a child, so the child
// lists form a tree.
bool HoldsChildren(const xmlNode* n)
{
    return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DTD_NODE;
}

// Objects constructed and not yet destroyed. Relaxed ordering is enough, because no other data is
// published through these counters.
std::atomic<int32_t> gLiveNodeObjects{0};
std::atomic<int32_t> gLiveDocuments{0};

// The types whose text sits in the node's own content field. An element's text sits in a text
// child instead, which SingleTextOf finds.
bool HoldsContent(const xmlNode* n)
{
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return true;
    default: return false;
    }
}

TNodeType NodeTypeOf(const xmlNode* n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE: return TNodeType::ntElement;
    case XML_ATTRIBUTE_NODE: return TNodeType::ntAttribute;
    case XML_TEXT_NODE: return TNodeType::ntText;
    case XML_CDATA_SECTION_NODE: return TNodeType::ntCData;
    case XML_ENTITY_REF_NODE: return TNodeType::ntEntityRef;
    case XML_ENTITY_NODE: return TNodeType::ntEntity;
    case XML_PI_NODE: return TNodeType::ntProcessingInstr;
    case XML_COMMENT_NODE: return TNodeType::ntComment;
    case XML_DOCUMENT_NODE: return TNodeType::ntDocument;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return TNodeType::ntDocType;
    case XML_DOCUMENT_FRAG_NODE: return TNodeType::ntDocFragment;
    case XML_NOTATION_NODE: return TNodeType::ntNotation;
    default: return TNodeType::ntReserved;
    }
}

struct BufferFree {
    void operator()(xmlBufferPtr buf) const { xmlBufferFree(buf); }
};

// Text that libxml2 allocated for the caller.
struct TextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

WideString SerializeNode(xmlDocPtr doc, xmlNodePtr node)
{
    std::unique_ptr<xmlBuffer, BufferFree> buf(xmlBufferCreate());
    if (!buf) return WideString();
    // Level 0 and format 0 add no indentation, so the white space in the result is that of the
    // tree.
    xmlNodeDump(buf.get(), doc, node, 0, 0);
    return Wide(xmlBufferContent(buf.get()));
}

} // namespace

// State needed only by nodes with registrations, hosted collections or a host, and by collections.
// EnsureExtra allocates it on first use, so extra_ is null on other nodes and has to be tested
// before reading.
struct TXMLNode::Extra {
    struct Registration {
        std::string tagUtf8;
        std::string namespaceUtf8;
        TXMLNodeClass cls;
    };
    std::vector<Registration> registrations;
    // Whichever side dies first clears the link: a dying host calls HostGone on each hosted
    // collection, and a dying collection takes itself out of its host's vector.
    std::vector<TXMLNodeCollection*> hosted;  // uncounted
    TXMLNode* host = nullptr;                 // uncounted
    bool isCollection = false;
};

// A looked-up name in UTF-8, compared byte for byte with the names in the
// tree. Those are valid UTF-8, so a name with an unpaired surrogate matches
// none.
struct TXMLNodeList::Utf8Name {
    explicit Utf8Name(std::u16string_view w)
    {
        for (size_t i = 0; i < w.size(); ++i) {
            const char16_t c = w[i];
            if (c < 0xD800 || c >= 0xE000) continue;
            // A low half met here has no high half before it, and a high half needs a low half
            // right after it. D83D DE00 passes as a pair; DE00 alone, or D83D followed by "a",
            // makes the name invalid.
            if (c >= 0xDC00 || i + 1 == w.size() || w[i + 1] < 0xDC00 || w[i + 1] >= 0xE000) {
                valid = false;
                return;
            }
            ++i;
        }
        bytes = WideToAnsi(w);
    }
    bool Matches(const xmlNode* n) const { return valid && NameMatchesUtf8(n, bytes); }

    std::string bytes;
    bool valid = true;
};

void XmlNodeFree::operator()(_xmlNode* node) const noexcept
{
    // Frees the children along with the node but does not unlink it, so the node must already be
    // out of its tree.
    xmlFreeNode(node);
}

// ---------------------------------------------------------------------------
// EDOMParseError

EDOMParseError::EDOMParseError(WideString reason, int line, WideString srcText)
    : EXMLDocError(reason + u"\r\n" + u"Line" + u": " + AsciiToWide(IntToStr(line)) + u"\r\n" + srcText),
      reason_(std::move(reason)), line_(line), srcText_(std::move(srcText)) {}

// ---------------------------------------------------------------------------
// TXMLNode

TXMLNode* CreateNodeObject(TXMLNodeClass cls, const TXMLNodeInit& init)
{
    // The returned object has given up its construction hold and carries no reference for the
    // caller. Whoever receives it must take one, as At and InsertNew do with _AddRef and
    // DocumentNode does with its IntfPtr.
    TXMLNode* obj = cls(init);
    try {
        obj->AfterConstruction();
    } catch (...) {
        obj->_Release();  // the construction hold
        throw;
    }
    return obj;
}

TXMLNode::TXMLNode(const TXMLNodeInit& init)
    : node_(init.node), parent_(init.parent), document_(init.document),
      isDocumentElement_(!init.host && init.node && IsElement(init.node) && init.node->parent
                         && init.node->parent->type == XML_DOCUMENT_NODE)
{
    // An object with a host leaves _private alone: that field must keep leading to the object that
    // the child lists hand out.
    if (init.host) {
        EnsureExtra().host = init.host;
    } else if (node_) {
        node_->_private = this;
    }
    if (document_) document_->LinkLive(this);
    gLiveNodeObjects.fetch_add(1, std::memory_order_relaxed);
}

TXMLNode::~TXMLNode()
{
    if (extra_) {
        // The collections may outlive this node; HostGone makes them forget it, so their own
        // destructors do not reach back into it.
        for (TXMLNodeCollection* c : extra_->hosted) c->HostGone();
        extra_->hosted.clear();
        if (TXMLNode* host = extra_->host) {
            auto& list = host->extra_->hosted;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            extra_->host = nullptr;
        }
    }
    DropChildList();
    // The node may belong to another object by now, since ForgetChildren clears _private and a
    // later build can wrap the node again. Only an own entry is cleared.
    if (node_ && node_->_private == this) node_->_private = nullptr;
    if (document_) document_->UnlinkLive(this);
    gLiveNodeObjects.fetch_sub(1, std::memory_order_relaxed);
}

void TXMLNode::AfterConstruction()
{
    // Lowers the count directly and not through _Release, which would delete the object on
    // reaching zero.
    --refCount_;
}

bool TXMLNode::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLNode, IInterface>(this, iid, obj);
}

int32_t TXMLNode::_AddRef()
{
    const int32_t n = ++refCount_;
    // The first reference is the one the parent's child list holds, and it must not hold the
    // document, or the two would keep each other alive. Each further one is passed on: when a
    // caller takes the document element, the count goes from 1 to 2 and the document gains a
    // reference, which _Release gives back on the way from 2 to 1.
    if (n > 1 && isDocumentElement_ && document_) document_->_AddRef();
    return n;
}

int32_t TXMLNode::_Release()
{
    const int32_t n = --refCount_;
    if (n == 0) {
        delete this;
        return 0;
    }
    // May free the document and with it this object; nothing after it.
    if (isDocumentElement_ && document_) document_->_Release();
    return n;
}

// Orphan sets node_ to null when the document is destroyed. Calling this before touching the tree
// turns a later use into an EXMLDocError.
_xmlNode* TXMLNode::XmlNode() const
{
    if (!node_) throw EXMLDocError("The node's document has been released");
    return node_;
}

TXMLNode::Extra& TXMLNode::EnsureExtra()
{
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
}

void TXMLNode::AddHosted(TXMLNodeCollection* collection)
{
    EnsureExtra().hosted.push_back(collection);
}

TXMLNodeList& TXMLNode::ChildList()
{
    // A collection has no list of its own but works on that of its host, so both see the same
    // entries and positions.
    if (extra_ && extra_->isCollection) {
        if (!extra_->host) throw EXMLDocError("The collection's element has been released");
        return extra_->host->ChildList();
    }
    if (!childList_) {
        // Called for its check alone: a node without a document must not get a new, empty list.
        XmlNode();
        childList_ = IntfPtr<TXMLNodeList>(new TXMLNodeList(this));
        try {
            childList_->Build();
        } catch (...) {
            // A half-filled list must not stay behind, or the next call would take it for
            // complete.
            DropChildList();
            throw;
        }
        // Comes after Build, because the collections go through the whole list to pick out their
        // items.
        NotifyListBuilt();
    }
    return *childList_;
}

// Null when no list has been built; unlike ChildList it never builds one. Text access uses it to
// keep an existing list up to date without causing a new one.
TXMLNodeList* TXMLNode::BuiltChildList() noexcept
{
    if (extra_ && extra_->isCollection) return extra_->host ? extra_->host->BuiltChildList() : nullptr;
    return childList_.get();
}

void TXMLNode::DropChildList() noexcept
{
    // The list is moved out of childList_ first, so that code run by the releases in Detach finds
    // no list here. Detach is needed besides dropping the reference, since a caller may still hold
    // the list.
    if (IntfPtr<TXMLNodeList> list = std::move(childList_)) list->Detach();
}

void TXMLNode::RegisterChildNode(const WideString& tag, TXMLNodeClass cls, const WideString& namespaceURI)
{
    EnsureExtra().registrations.push_back({WideToAnsi(tag), WideToAnsi(namespaceURI), cls});
    // Children already wrapped got their class from the earlier registrations, so the list is
    // dropped and built anew on the next access.
    if (childList_) ForgetChildren();
}

void TXMLNode::ForgetChildren() noexcept
{
    if (!childList_) return;
    // Children still held elsewhere keep their object, but the next build
    // wraps their nodes afresh under the registrations now in force.
    for (const uintptr_t e : childList_->entries_) {
        // The node of an untagged entry can have an object too, one that an outside holder kept
        // after an earlier list of this parent went away.
        if (!IsWrapped(e)) {
            RawNodeOf(e)->_private = nullptr;
        } else if (TXMLNode* c = ObjectOf(e); c->node_ && c->node_->_private == c) {
            c->node_->_private = nullptr;
        }
    }
    // The items belong to the list being dropped. ListBuilt fills them again when the next list is
    // built.
    if (extra_)
        for (TXMLNodeCollection* c : extra_->hosted) c->items_.clear();
    DropChildList();
}

TXMLNodeClass TXMLNode::ClassFor(const _xmlNode* child) const
{
    if (extra_ && IsElement(child)) {
        // The first matching registration wins, so a later one for the same tag and namespace has
        // no effect. An empty namespace matches any; otherwise the comparison is byte for byte,
        // unlike the case-insensitive one in Qualifies.
        for (const Extra::Registration& r : extra_->registrations) {
            if (!r.namespaceUtf8.empty()) {
                const xmlChar* ns = NamespaceOf(child);
                if (!ns || r.namespaceUtf8 != Chars(ns)) continue;
            }
            if (NameMatchesUtf8(child, r.tagUtf8)) return r.cls;
        }
    }
    return NodeClassOf<TXMLNode>();
}

void TXMLNode::Orphan() noexcept
{
    node_ = nullptr;
    document_ = nullptr;
    // With document_ gone there is nothing to pass references on to; from here _AddRef and
    // _Release count this object alone.
    isDocumentElement_ = false;
}

void TXMLNode::NotifyListBuilt()
{
    if (!extra_) return;
    for (TXMLNodeCollection* c : extra_->hosted) c->ListBuilt(*childList_);
}

void TXMLNode::NotifyInserted(size_t position)
{
    if (!extra_) return;
    for (TXMLNodeCollection* c : extra_->hosted) c->Inserted(*childList_, position);
}

void TXMLNode::NotifyRemoved(TXMLNode* child)
{
    if (!extra_) return;
    for (TXMLNodeCollection* c : extra_->hosted) c->Removed(child);
}

WideString TXMLNode::GetNodeName()
{
    xmlNode* n = XmlNode();
    switch (n->type) {
    case XML_ELEMENT_NODE: return AnsiToWide(QualifiedName(n));
    case XML_TEXT_NODE: return u"#text";
    case XML_CDATA_SECTION_NODE: return u"#cdata-section";
    case XML_COMMENT_NODE: return u"#comment";
    case XML_DOCUMENT_NODE: return u"#document";
    // libxml2's own name, such as the target of a processing instruction or the entity's name for
    // an entity reference.
    default: return Wide(n->name);
    }
}

WideString TXMLNode::GetLocalName()
{
    xmlNode* n = XmlNode();
    return IsElement(n) || n->type == XML_PI_NODE ? Wide(n->name) : GetNodeName();
}

WideString TXMLNode::GetPrefix()
{
    xmlNode* n = XmlNode();
    return IsElement(n) ? Wide(PrefixOf(n)) : WideString();
}

WideString TXMLNode::GetNamespaceURI()
{
    xmlNode* n = XmlNode();
    return IsElement(n) ? Wide(NamespaceOf(n)) : WideString();
}

TNodeType TXMLNode::GetNodeType()
{
    return NodeTypeOf(XmlNode());
}

IntfPtr<IXMLNodeList> TXMLNode::GetChildNodes()
{
    return IntfPtr<IXMLNodeList>(&ChildList());
}

bool TXMLNode::GetHasChildNodes()
{
    const xmlNode* n = XmlNode();
    // Looks at the tree without building the list. HoldsChildren matters for an entity reference,
    // whose children field leads to the entity's declaration.
    return HoldsChildren(n) && n->children != nullptr;
}

bool TXMLNode::GetIsTextElement()
{
    xmlNode* n = XmlNode();
    return IsElement(n) && n->children && !n->children->next && n->children->type == XML_TEXT_NODE;
}

IntfPtr<IXMLNode> TXMLNode::GetParentNode()
{
    // Called for its check, so that a node cut off from its document reports that and not a
    // missing parent.
    XmlNode();
    return parent_ ? IntfPtr<IXMLNode>(parent_) : nullptr;
}

IntfPtr<IXMLDocument> TXMLNode::GetOwnerDocument()
{
    XmlNode();
    return IntfPtr<IXMLDocument>(document_);
}

_xmlNode* TXMLNode::SingleTextChild()
{
    return SingleTextOf(XmlNode(), BuiltChildList());
}

_xmlNode* TXMLNode::ChildElement(std::u16string_view name)
{
    xmlNode* n = XmlNode();
    // A built list has to do the lookup itself, so that an element created on the way is entered
    // in it. Documents and collections also go through the list.
    if (!IsElement(n) || BuiltChildList() || (extra_ && extra_->isCollection)) {
        if (xmlNode* found = ChildList().FindOrCreateNode(name)) return found;
        ThrowNotFound(name);
    }
    // No list yet: walk the element's children as the list's lookup would;
    // a long list gets built, with its name index.
    const TXMLNodeList::Utf8Name key(name);
    size_t seen = 0;
    for (xmlNode* c = n->children; c; c = c->next) {
        // Up to 16 children are walked here. The 17th hands the search to the list, which starts
        // over with its index and also does any creating.
        if (++seen > kIndexThreshold) {
            if (xmlNode* found = ChildList().FindOrCreateNode(name)) return found;
            ThrowNotFound(name);
        }
        if (Qualifies(n, c) && key.Matches(c)) return c;
    }
    if (!document_ || !document_->AutoCreate()) ThrowNotFound(name);
    const std::string utf8 = WideToAnsi(name);
    // The new element takes its parent's namespace, so that it qualifies in the next lookup of the
    // same name.
    xmlNode* element = xmlNewDocNode(n->doc, n->ns, XmlChars(utf8), nullptr);
    if (!element) throw EXMLDocError("Out of memory");
    xmlAddChild(n, element);
    // No list exists at this point, so there is none to update and no collection to notify; a list
    // built later finds the element in the tree.
    document_->SetModified();
    return element;
}

// Reading can change the tree: a missing child is created when the document has AutoCreate on, and
// an empty one receives an empty text node.
Variant TXMLNode::ChildNodeValue(std::u16string_view name)
{
    xmlNode* child = ChildElement(name);
    // If the child has an object with a built list, a text node added by SingleTextOf must be
    // entered there as well.
    auto* obj = static_cast<TXMLNode*>(child->_private);
    const xmlChar* text = SingleTextOf(child, obj ? obj->BuiltChildList() : nullptr)->content;
    // An empty element gives null, where ChildText gives the empty string.
    if (!text || !*text) return Variant();
    return Variant(Wide(text));
}

WideString TXMLNode::ChildText(std::u16string_view name)
{
    xmlNode* child = ChildElement(name);
    auto* obj = static_cast<TXMLNode*>(child->_private);
    return Wide(SingleTextOf(child, obj ? obj->BuiltChildList() : nullptr)->content);
}

Variant TXMLNode::GetNodeValue()
{
    xmlNode* n = XmlNode();
    if (IsElement(n)) {
        const xmlChar* text = SingleTextChild()->content;
        if (!text || !*text) return Variant();
        return Variant(Wide(text));
    }
    // Here empty content stays an empty text; only elements turn it into null.
    if (HoldsContent(n)) return Variant(Wide(n->content));
    return Variant();
}

WideString TXMLNode::GetText()
{
    xmlNode* n = XmlNode();
    if (IsElement(n)) return Wide(SingleTextChild()->content);
    if (HoldsContent(n)) return Wide(n->content);
    return WideString();
}

WideString TXMLNode::GetXML()
{
    xmlNode* n = XmlNode();
    // A document is written as a whole by xmlDocDumpMemoryEnc, which includes the XML declaration.
    if (n->type == XML_DOCUMENT_NODE) return document_ ? document_->GetXML() : WideString();
    return SerializeNode(n->doc, n);
}

void TXMLNode::SetNodeValue(const Variant& value)
{
    // Null is stored as the empty text, which GetNodeValue reads back from an element as null.
    SetText(VarToWide(value));
}

void TXMLNode::SetText(const WideString& text)
{
    xmlNode* n = XmlNode();
    const std::string utf8 = WideToAnsi(text);
    if (IsElement(n)) {
        // Checked before anything changes, so a refused set leaves the element as it was.
        if (n->children && (n->children->next || n->children->type != XML_TEXT_NODE))
            throw EXMLDocError(kNotSingleText);
        // The content is set on the text child and not on the element: libxml2 stores a text
        // node's bytes as they are, but on an element it would parse them for references, so that
        // the "&" in "a & b" would not be plain text.
        xmlNodeSetContentLen(SingleTextChild(), XmlChars(utf8), static_cast<int>(utf8.size()));
    } else if (HoldsContent(n)) {
        xmlNodeSetContentLen(n, XmlChars(utf8), static_cast<int>(utf8.size()));
    } else {
        throw EXMLDocError("The node cannot hold a value");
    }
    if (document_) document_->SetModified();
}

IntfPtr<IXMLNode> TXMLNode::AddChild(const WideString& tagName, int32_t Index)
{
    xmlNode* n = XmlNode();
    // A child of an element takes over its namespace; one added to a document gets none. An Index
    // of -1 appends.
    return IntfPtr<IXMLNode>(ChildList().InsertElement(tagName, IsElement(n) ? n->ns : nullptr, Index));
}

// ---------------------------------------------------------------------------
// TXMLNodeList

// First child element by qualified and by local name, for long lists: the
// position of each.
struct TXMLNodeList::NameIndex {
    // Transparent, together with std::equal_to<>, so that a lookup by string_view needs no
    // temporary string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> first;

    void Add(std::string_view name, size_t position)
    {
        // Positions are added in ascending order, so keeping the first entry gives the same answer
        // as walking the list. With "p:item" at 3 and "item" at 5, both "item" and "p:item" lead
        // to 3.
        if (first.find(name) == first.end()) first.emplace(name, position);
    }
};

TXMLNodeList::TXMLNodeList(TXMLNode* owner) : owner_(owner) {}

TXMLNodeList::~TXMLNodeList()
{
    Detach();
}

void TXMLNodeList::Detach() noexcept
{
    std::vector<uintptr_t> entries;
    // The entries are taken out first, so that code run by the releases below finds an empty list.
    entries.swap(entries_);
    index_.reset();
    indexValid_ = false;
    // A list still held by a caller then fails in Owner and does not reach a node that may be
    // gone.
    owner_ = nullptr;
    for (const uintptr_t e : entries) {
        if (!IsWrapped(e)) continue;
        TXMLNode* c = ObjectOf(e);
        // A child held elsewhere survives the release and must not go on pointing at its former
        // parent.
        c->parent_ = nullptr;
        c->_Release();
    }
}

TXMLNode& TXMLNodeList::Owner() const
{
    if (!owner_) throw EXMLDocError("The node list's node has been released");
    return *owner_;
}

void TXMLNodeList::Build()
{
    xmlNode* parent = Owner().XmlNode();
    // Other types, such as entity references, get an empty list.
    if (!HoldsChildren(parent)) return;
    size_t count = 0;
    for (xmlNode* c = parent->children; c; c = c->next) ++count;
    entries_.reserve(count);
    // No objects are created here; At makes each one when it is first asked for.
    for (xmlNode* c = parent->children; c; c = c->next) entries_.push_back(EntryOf(c));
}

// Null for a wrapped child that Orphan has cut off, which is why the lookups test the result.
_xmlNode* TXMLNodeList::NodeAt(size_t i) const noexcept
{
    const uintptr_t e = entries_[i];
    return IsWrapped(e) ? ObjectOf(e)->node_ : RawNodeOf(e);
}

// The result is borrowed from the list, so a caller who keeps it takes a reference of its own. The
// index is not checked here.
TXMLNode* TXMLNodeList::At(size_t i)
{
    const uintptr_t e = entries_[i];
    if (IsWrapped(e)) return ObjectOf(e);
    TXMLNode* child = Wrap(RawNodeOf(e));
    // The list's own reference, given back in Detach or Remove. The entry is tagged only
    // afterwards, so if Wrap throws it stays a plain node.
    child->_AddRef();
    entries_[i] = EntryOf(child);
    return child;
}

void TXMLNodeList::WrapAll()
{
    for (size_t i = 0; i < entries_.size(); ++i) At(i);
}

TXMLNode* TXMLNodeList::Wrap(_xmlNode* child)
{
    // A node has at most one object that its _private leads to, and that one is reused, even if it
    // was kept from an earlier list. No reference is added for the caller.
    if (child->_private) return static_cast<TXMLNode*>(child->_private);
    TXMLNode& owner = Owner();
    return CreateNodeObject(owner.ClassFor(child), TXMLNodeInit{child, &owner, owner.document_, nullptr});
}

bool TXMLNodeList::Qualifies(const _xmlNode* child) const
{
    // Reads owner_ without a check; the callers have already gone through Owner.
    return ::Qualifies(owner_->node_, child);
}

void TXMLNodeList::IndexAppend(size_t position)
{
    // An invalid index is rebuilt in full by the next lookup that needs it, so a single entry
    // would be wasted.
    if (!indexValid_) return;
    const xmlNode* n = NodeAt(position);
    if (!n || !Qualifies(n)) return;
    index_->Add(Chars(n->name), position);
    if (PrefixOf(n)) index_->Add(QualifiedName(n), position);
}

ptrdiff_t TXMLNodeList::PositionOf(const Utf8Name& name)
{
    if (!name.valid) return -1;
    if (entries_.size() <= kIndexThreshold) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const xmlNode* n = NodeAt(i);
            if (n && Qualifies(n) && name.Matches(n)) return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
    if (!indexValid_) {
        if (!index_) index_ = std::make_unique<NameIndex>();
        index_->first.clear();
        // Set before the loop, because IndexAppend does nothing while the index is invalid.
        indexValid_ = true;
        for (size_t i = 0; i < entries_.size(); ++i) IndexAppend(i);
    }
    auto it = index_->first.find(std::string_view(name.bytes));
    return it == index_->first.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

TXMLNode* TXMLNodeList::Find(std::u16string_view name)
{
    // Fails when either the owner or its document is gone, before any entry is read.
    Owner().XmlNode();
    const ptrdiff_t position = PositionOf(Utf8Name(name));
    return position < 0 ? nullptr : At(static_cast<size_t>(position));
}

TXMLNode* TXMLNodeList::FindOrCreate(std::u16string_view name)
{
    if (TXMLNode* found = Find(name)) return found;
    TXMLNode& owner = Owner();
    // Null tells the caller that the name is missing and may not be created.
    if (!owner.document_ || !owner.document_->AutoCreate()) return nullptr;
    xmlNode* parent = owner.XmlNode();
    return InsertElement(name, IsElement(parent) ? parent->ns : nullptr, -1);
}

_xmlNode* TXMLNodeList::FindOrCreateNode(std::u16string_view name)
{
    Owner().XmlNode();
    if (const ptrdiff_t position = PositionOf(Utf8Name(name)); position >= 0)
        return NodeAt(static_cast<size_t>(position));
    TXMLNode& owner = Owner();
    if (!owner.document_ || !owner.document_->AutoCreate()) return nullptr;
    xmlNode* parent = owner.XmlNode();
    // Asks for no object, but a hosted collection may still wrap the new entry while it is being
    // notified. NodeAt reads both forms.
    return NodeAt(InsertNew(name, IsElement(parent) ? parent->ns : nullptr, -1, false));
}

TXMLNode* TXMLNodeList::InsertElement(std::u16string_view localName, _xmlNs* ns, int32_t position)
{
    return At(InsertNew(localName, ns, position, true));
}

size_t TXMLNodeList::InsertNew(std::u16string_view localName, _xmlNs* ns, int32_t position, bool wrap)
{
    TXMLNode& owner = Owner();
    const int32_t count = static_cast<int32_t>(entries_.size());
    // Tested before anything is allocated. With 3 children, -1 and 3 both append, 0 to 2 insert
    // before the child at that position, and 4 throws.
    if (position < -1 || position > count) throw EListError::IndexOutOfBounds(position);
    xmlNode* parent = owner.XmlNode();
    if (!IsElement(parent) && parent->type != XML_DOCUMENT_NODE) throw EXMLDocError("The node cannot hold elements");
    const std::string name = WideToAnsi(localName);
    xmlNode* element = xmlNewDocNode(parent->doc, ns, XmlChars(name), nullptr);
    if (!element) throw EXMLDocError("Out of memory");
    const size_t at = position == -1 ? entries_.size() : static_cast<size_t>(position);
    if (at == entries_.size()) xmlAddChild(parent, element);
    else xmlAddPrevSibling(NodeAt(at), element);
    uintptr_t entry = EntryOf(element);
    // The object is made before the entries change, so that a failing constructor is undone by
    // taking the element out of the tree again.
    if (wrap) {
        TXMLNode* wrapped = nullptr;
        try {
            wrapped = Wrap(element);
        } catch (...) {
            xmlUnlinkNode(element);
            xmlFreeNode(element);
            throw;
        }
        wrapped->_AddRef();
        entry = EntryOf(wrapped);
    }
    Inserted(entry, at);
    return at;
}

// The child must already be the last one in the tree; only the list's side is brought up to date
// here.
void TXMLNodeList::Appended(_xmlNode* child)
{
    Inserted(EntryOf(child), entries_.size());
}

void TXMLNodeList::Inserted(uintptr_t entry, size_t position)
{
    TXMLNode& owner = Owner();
    // Determined before the insertion, which changes the size.
    const bool atEnd = position == entries_.size();
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), entry);
    // Appending moves no other entry, so the index stays usable. An insertion further forward
    // shifts the later positions and makes the index stale.
    if (atEnd) IndexAppend(position);
    else indexValid_ = false;
    if (owner.document_) owner.document_->SetModified();
    // Comes last, since the collections read the list at this position.
    owner.NotifyInserted(position);
}

void TXMLNodeList::Remove(TXMLNode* child)
{
    TXMLNode& owner = Owner();
    const int32_t position = PositionOf(child);
    // A node that is not in this list is ignored without an error.
    if (position < 0) return;
    xmlNode* n = child->XmlNode();
    xmlUnlinkNode(n);
    if (owner.document_) {
        // The document takes over the unlinked node instead of freeing it now, because objects for
        // it or its descendants may still be held and point into it.
        owner.document_->KeepUnlinked(n);
        owner.document_->SetModified();
    }
    // Only a tagged entry carries a reference of the list. This is read before the erase, and the
    // release comes after the collections have dropped the child.
    const bool held = IsWrapped(entries_[static_cast<size_t>(position)]);
    entries_.erase(entries_.begin() + position);
    indexValid_ = false;
    owner.NotifyRemoved(child);
    child->parent_ = nullptr;
    if (held) child->_Release();
}

int32_t TXMLNodeList::PositionOf(const TXMLNode* child) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        const uintptr_t e = entries_[i];
        // A child not yet handed out here is child when its node leads to it.
        if (IsWrapped(e) ? ObjectOf(e) == child
                         : child->node_ && RawNodeOf(e) == child->node_ && child->node_->_private == child)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TXMLNodeList::GetCount()
{
    // Checks for the owner object only, not for its document: a list that outlives the document
    // still counts and hands out the children that the document's destructor wrapped.
    Owner();
    return static_cast<int32_t>(entries_.size());
}

IntfPtr<IXMLNode> TXMLNodeList::Get(int32_t Index)
{
    Owner();
    if (Index < 0 || Index >= static_cast<int32_t>(entries_.size())) throw EListError::IndexOutOfBounds(Index);
    return IntfPtr<IXMLNode>(At(static_cast<size_t>(Index)));
}

IntfPtr<IXMLNode> TXMLNodeList::GetNode(const Variant& indexOrName)
{
    switch (indexOrName.Kind()) {
    case TVarKind::Integer: return Get(indexOrName.Int());
    // Selecting by name can create the child when the document has AutoCreate on; selecting by
    // index never does.
    case TVarKind::OleStr: return GetNamed(indexOrName.Text());
    case TVarKind::Null: break;
    }
    throw EXMLDocError("A node is selected by an index or a name");
}

IntfPtr<IXMLNode> TXMLNodeList::GetNamed(std::u16string_view name)
{
    TXMLNode* n = FindOrCreate(name);
    return n ? IntfPtr<IXMLNode>(n) : nullptr;
}

// Never creates anything, unlike GetNamed: a missing name gives null.
IntfPtr<IXMLNode> TXMLNodeList::FindNode(std::u16string_view name)
{
    TXMLNode* n = Find(name);
    return n ? IntfPtr<IXMLNode>(n) : nullptr;
}

int32_t TXMLNodeList::IndexOf(IXMLNode* node)
{
    Owner();
    // A null pointer or another implementation of IXMLNode fails the cast and gives -1.
    auto* n = dynamic_cast<TXMLNode*>(node);
    return n ? PositionOf(n) : -1;
}

// ---------------------------------------------------------------------------
// TXMLNodeCollection

TXMLNodeCollection::TXMLNodeCollection(const TXMLNodeInit& init) : TXMLNode(init)
{
    // From here on ChildList leads to the host's list.
    EnsureExtra().isCollection = true;
}

TXMLNodeCollection::~TXMLNodeCollection() = default;

bool TXMLNodeCollection::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLNodeCollection>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
}

void TXMLNodeCollection::Setup(const TGUID& itemIID, const WideString& itemTag, const WideString& itemNamespace)
{
    itemIID_ = itemIID;
    itemTag_ = itemTag;
    itemTagUtf8_ = WideToAnsi(itemTag);
    itemNamespace_ = itemNamespace;
    // The collection must have been created with a host, which is not tested here. Call this once:
    // each call enters the collection in the host's vector again.
    TXMLNode* host = Host();
    host->AddHosted(this);
    // Catches up with a list that is already built. Otherwise the items wait for NotifyListBuilt,
    // so that setting up does not force a build. The item fields must be set by now, as IsItem
    // reads them.
    if (TXMLNodeList* list = host->childList_.get()) ListBuilt(*list);
}

TXMLNode* TXMLNodeCollection::Host() const noexcept
{
    return extra_ ? extra_->host : nullptr;
}

void TXMLNodeCollection::HostGone() noexcept
{
    // Afterwards ChildList reports the released element, and the destructor has no host to sign
    // off from.
    extra_->host = nullptr;
    items_.clear();
}

bool TXMLNodeCollection::IsItem(TXMLNodeList& list, size_t position) const
{
    const xmlNode* n = list.NodeAt(position);
    // Compares the local name exactly and ignores the prefix. Done before At, so that children
    // with other names are not wrapped just to be rejected.
    if (!n || !IsElement(n) || itemTagUtf8_ != Chars(n->name)) return false;
    TXMLNode* child = list.At(position);
    void* obj = nullptr;
    if (!child->QueryInterface(itemIID_, &obj)) return false;
    // A successful query adds a reference, which is given back because only the answer is wanted.
    static_cast<IInterface*>(child)->_Release();
    return true;
}

void TXMLNodeCollection::ListBuilt(TXMLNodeList& list)
{
    items_.clear();
    for (size_t i = 0; i < list.Size(); ++i)
        if (IsItem(list, i)) items_.emplace_back(list.At(i));
}

void TXMLNodeCollection::Inserted(TXMLNodeList& list, size_t position)
{
    if (!IsItem(list, position)) return;
    TXMLNode* child = list.At(position);
    if (position + 1 == list.Size()) {
        items_.emplace_back(child);
        return;
    }
    // The items in front of the new child give its place in items_. If a new item goes to position
    // 2 of item, note, item, then one item lies before it and it is inserted at 1.
    size_t before = 0;
    for (size_t i = 0; i < position; ++i)
        if (IsItem(list, i)) ++before;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(before), IntfPtr<TXMLNode>(child));
}

void TXMLNodeCollection::Removed(TXMLNode* child)
{
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == child; });
    if (it != items_.end()) items_.erase(it);
}

void TXMLNodeCollection::EnsureItems()
{
    // Building the host's list calls ListBuilt, which fills items_; with a list already built the
    // items are up to date.
    ChildList();
}

int32_t TXMLNodeCollection::GetItemCount()
{
    EnsureItems();
    return static_cast<int32_t>(items_.size());
}

TXMLNode* TXMLNodeCollection::ItemAt(int32_t Index)
{
    EnsureItems();
    if (Index < 0 || Index >= static_cast<int32_t>(items_.size())) throw EListError::IndexOutOfBounds(Index);
    return items_[static_cast<size_t>(Index)].get();
}

IntfPtr<IXMLNode> TXMLNodeCollection::GetNode(int32_t Index)
{
    return IntfPtr<IXMLNode>(ItemAt(Index));
}

TXMLNode* TXMLNodeCollection::InsertItem(int32_t Index)
{
    TXMLNodeList& list = ChildList();
    xmlNode* parent = XmlNode();
    xmlNs* ns = IsElement(parent) ? parent->ns : nullptr;
    if (!itemNamespace_.empty()) {
        const std::string href = WideToAnsi(itemNamespace_);
        // Uses a declaration of the namespace already in scope, whatever its prefix; without one,
        // the namespace is declared on the parent without a prefix.
        ns = xmlSearchNsByHref(parent->doc, parent, XmlChars(href));
        if (!ns) ns = xmlNewNs(parent, XmlChars(href), nullptr);
    }
    return list.InsertElement(itemTag_, ns, Index);
}

// Ends because each Delete comes back through Removed and shortens items_ by one.
void TXMLNodeCollection::Clear()
{
    while (GetItemCount() > 0) Delete(0);
}

void TXMLNodeCollection::Delete(int32_t Index)
{
    TXMLNode* item = ItemAt(Index);
    ChildList().Remove(item);
}

int32_t TXMLNodeCollection::Remove(IXMLNode* node)
{
    EnsureItems();
    auto* n = dynamic_cast<TXMLNode*>(node);
    if (!n) return -1;
    // The index is looked up before the removal, which erases the item from items_. A child that
    // is not an item is removed from the list all the same and gives -1.
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == n; });
    const int32_t index = it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
    ChildList().Remove(n);
    return index;
}

// ---------------------------------------------------------------------------
// TXMLDocument

TXMLDocument::TXMLDocument(WideString fileName, TXMLDocOptions options, TParseOptions parseOptions)
    : fileName_(std::move(fileName)), options_(options), parseOptions_(parseOptions)
{
    gLiveDocuments.fetch_add(1, std::memory_order_relaxed);
}

TXMLDocument::~TXMLDocument()
{
    // Released first, so that top-level objects nobody else holds are gone before the survivors
    // are dealt with.
    documentNode_ = nullptr;
    // Objects still referenced elsewhere lose their node. Their lists keep
    // their children, so what they hand out later must exist now.
    for (TXMLNode* n = liveHead_; n; n = n->nextLive_) {
        TXMLNodeList* list = n->childList_.get();
        if (!list) continue;
        try {
            // Objects created here are linked in at the head, so this walk does not meet them.
            list->WrapAll();
        } catch (...) {
            // Entries that could not be wrapped are dropped, as their libxml2 nodes go away with
            // the document. Removing them shifts positions, hence the invalid index.
            std::erase_if(list->entries_, [](uintptr_t e) { return !IsWrapped(e); });
            list->indexValid_ = false;
        }
    }
    while (liveHead_) {
        TXMLNode* n = liveHead_;
        // Must come before Orphan, which clears document_: after that the node's destructor no
        // longer unlinks it.
        UnlinkLive(n);
        n->Orphan();
    }
    gLiveDocuments.fetch_sub(1, std::memory_order_relaxed);
}

void TXMLDocument::LinkLive(TXMLNode* node) noexcept
{
    node->prevLive_ = nullptr;
    node->nextLive_ = liveHead_;
    if (liveHead_) liveHead_->prevLive_ = node;
    liveHead_ = node;
}

void TXMLDocument::UnlinkLive(TXMLNode* node) noexcept
{
    if (node->prevLive_) node->prevLive_->nextLive_ = node->nextLive_;
    else if (liveHead_ == node) liveHead_ = node->nextLive_;
    if (node->nextLive_) node->nextLive_->prevLive_ = node->prevLive_;
    // Cleared links let a second call for the same node pass without effect, unless it is linked
    // in again.
    node->prevLive_ = node->nextLive_ = nullptr;
}

void TXMLDocument::KeepUnlinked(_xmlNode* node)
{
    unlinked_.emplace_back(node);
}

TXMLNode& TXMLDocument::DocumentNode()
{
    if (!doc_) throw EXMLDocError("The document is not active");
    if (!documentNode_) {
        // An xmlDoc starts with the same fields as an xmlNode up to doc, so only those may be used
        // through this pointer.
        TXMLNodeInit init{reinterpret_cast<xmlNode*>(doc_.get()), nullptr, this, nullptr};
        documentNode_ = IntfPtr<TXMLNode>(CreateNodeObject(NodeClassOf<TXMLNode>(), init));
        // The bindings are kept in the document because GetDocBinding discards the document node;
        // each new one receives them all, in the order they were made.
        for (const auto& b : bindings_) documentNode_->RegisterChildNode(b.tag, b.cls, b.namespaceURI);
    }
    return *documentNode_;
}

IntfPtr<IXMLNode> TXMLDocument::GetDocumentElement()
{
    TXMLNodeList& list = DocumentNode().ChildList();
    // Searches from the end, so the last element counts if the document has been given several.
    // Comments and other nodes are passed over without getting an object.
    for (size_t i = list.Size(); i-- > 0;)
        if (const xmlNode* n = list.NodeAt(i); n && IsElement(n)) return IntfPtr<IXMLNode>(list.At(i));
    return nullptr;
}

IntfPtr<IXMLNodeList> TXMLDocument::GetChildNodes()
{
    return IntfPtr<IXMLNodeList>(&DocumentNode().ChildList());
}

WideString TXMLDocument::GetXML()
{
    if (!doc_) return WideString();
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc_.get(), &mem, &size, "UTF-8");
    // Frees the buffer even if the conversion throws. If the dump failed, mem is still null and
    // the result is empty.
    const std::unique_ptr<xmlChar, TextFree> owned(mem);
    return Wide(owned.get());
}

IntfPtr<IXMLNode> TXMLDocument::GetDocBinding(const WideString& tag, TXMLNodeClass cls, const WideString& namespaceURI)
{
    bindings_.push_back({tag, cls, namespaceURI});
    // The old document node is given up and its children forgotten, so that GetDocumentElement
    // builds a new one with the added binding and wraps the element under it. An object somebody
    // already holds keeps its old class.
    if (IntfPtr<TXMLNode> node = std::move(documentNode_)) node->ForgetChildren();
    return GetDocumentElement();
}

int32_t LiveNodeObjects() noexcept
{
    return gLiveNodeObjects.load(std::memory_order_relaxed);
}

int32_t LiveDocuments() noexcept
{
    return gLiveDocuments.load(std::memory_order_relaxed);
}

IntfPtr<IXMLDocument> LoadXMLDocument(const WideString& fileName)
{
    IntfPtr<TXMLDocument> doc(new TXMLDocument(fileName, kDefaultDocOptions, 0));
    // The options are 0 here, so the parser is told not to preserve white space. If parsing
    // throws, doc gives up the document on the way out.
    doc->doc_ = ParseXMLFile(fileName, (doc->parseOptions_ & poPreserveWhiteSpace) != 0);
    doc->modified_ = false;
    return doc;
}
