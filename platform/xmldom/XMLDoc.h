// The XML document layer over libxml2: the document, the generic node class,
// the collection class and the node classes that bindings derive from them.
//
// Ownership:
// - The document owns the libxml2 tree. A node object never frees its
//   libxml2 node; there is one node object per libxml2 node, found again
//   through the node's _private pointer.
// - A node object holds its child list, and the list holds the child
//   objects. A child refers to its parent and its document without counting.
// - A collection is hosted by the node object of its parent element and
//   refers to it without counting; the host holds the collection only through
//   whatever counted reference its class keeps.
// - The document element's object forwards every add-reference above 1 and
//   every release above 0 to the document, so the document lives exactly as
//   long as a reference to its document element beyond the tree's own.
// - When the document goes, node objects still referenced elsewhere lose their
//   node; any later use of them raises EXMLDocError.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "XMLIntf.h"

struct _xmlNode;
struct _xmlDoc;
struct _xmlNs;

class TXMLDocument;
class TXMLNode;
class TXMLNodeList;
class TXMLNodeCollection;

// What a node object is made for.
struct TXMLNodeInit {
    _xmlNode* node = nullptr;
    TXMLNode* parent = nullptr;        // uncounted
    TXMLDocument* document = nullptr;  // uncounted
    TXMLNode* host = nullptr;          // set for hosted collections; uncounted
};

// The node class of T, for registrations and the document binding.
template <class T>
TXMLNodeClass NodeClassOf()
{
    return [](const TXMLNodeInit& init) -> TXMLNode* { return new T(init); };
}

// The generic node: one object per node of a document.
class TXMLNode : public virtual IXMLNode {
public:
    explicit TXMLNode(const TXMLNodeInit& init);
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    // Runs once, right after construction, before the object is handed out.
    // Subclasses extend it and call this one last: it drops the construction
    // hold, leaving the object with no counted reference.
    virtual void AfterConstruction();

    bool QueryInterface(const TGUID& iid, void** obj) override;
    // The node counts for itself rather than through TInterfacedObject: the
    // document element passes every add-reference above 1 and every release
    // above 0 on to its document, which thus lives as long as a reference to
    // it beyond the tree's own.
    int32_t _AddRef() final;
    int32_t _Release() final;

    WideString GetNodeName() override;
    WideString GetLocalName() override;
    WideString GetPrefix() override;
    WideString GetNamespaceURI() override;
    TNodeType GetNodeType() override;
    IntfPtr<IXMLNodeList> GetChildNodes() override;
    bool GetHasChildNodes() override;
    bool GetIsTextElement() override;
    IntfPtr<IXMLNode> GetParentNode() override;
    IntfPtr<IXMLDocument> GetOwnerDocument() override;
    Variant GetNodeValue() override;
    WideString GetText() override;
    WideString GetXML() override;
    void SetNodeValue(const Variant& value) override;
    void SetText(const WideString& text) override;
    IntfPtr<IXMLNode> AddChild(const WideString& tagName, int32_t Index = -1) override;

    // The layer's own access, used by lists, collections and bindings.
    // XmlNode() raises EXMLDocError once the document has gone. The
    // document's class is internal to the layer (XMLDocument.h).
    _xmlNode* XmlNode() const;
    TXMLDocument* Document() const noexcept { return document_; }
    TXMLNode* Parent() const noexcept { return parent_; }
    bool IsDocumentElement() const noexcept { return isDocumentElement_; }
    int32_t RefCount() const noexcept { return refCount_.load(); }
    // The child list, built on first use (uncounted; the node holds it).
    // A hosted collection answers with its host's list.
    TXMLNodeList& ChildList();
    // The value and the text of the child element named name, found and,
    // when absent, created as ChildList().FindOrCreate does and read as its
    // GetNodeValue and GetText do, without making an object for it or its
    // siblings. EXMLDocError when the child is absent and not created.
    Variant ChildNodeValue(std::u16string_view name);
    WideString ChildText(std::u16string_view name);

protected:
    virtual ~TXMLNode();

    // Makes this object wrap its children whose qualified or local name is
    // tag in cls. An empty namespace stands for any namespace. A registration
    // made after the child list was built drops the list.
    void RegisterChildNode(const WideString& tag, TXMLNodeClass cls, const WideString& namespaceURI = {});

    // Creates a collection of class C hosted by this object over the same
    // element. An empty item namespace stands for this element's namespace.
    // The collection is returned with no counted reference.
    template <class C>
    C* CreateCollection(const TGUID& itemIID, const WideString& itemTag, const WideString& itemNamespace = {});

private:
    friend class TXMLNodeList;
    friend class TXMLNodeCollection;
    friend class TXMLDocument;

    // Rarely used parts (registrations, hosted collections, the host of a
    // collection), kept apart so that the common node stays small.
    struct Extra;

    Extra& EnsureExtra();
    void AddHosted(TXMLNodeCollection* collection);
    TXMLNodeClass ClassFor(const _xmlNode* child) const;
    void Orphan() noexcept;
    void DropChildList() noexcept;
    // Drops the child list so that the next access wraps every child anew.
    void ForgetChildren() noexcept;
    TXMLNodeList* BuiltChildList() noexcept;
    // The element's only text node, made empty first when it has no child;
    // EXMLDocError for any other content.
    _xmlNode* SingleTextChild();
    // The child element named name, created when absent and auto-creation
    // is on; EXMLDocError otherwise. Wraps nothing.
    _xmlNode* ChildElement(std::u16string_view name);

    // Child list changes, handed on to the hosted collections.
    void NotifyListBuilt();
    void NotifyInserted(size_t position);
    void NotifyRemoved(TXMLNode* child);

    _xmlNode* node_;
    TXMLNode* parent_;          // uncounted
    TXMLDocument* document_;    // uncounted
    std::atomic<int32_t> refCount_{1};  // the construction hold
    bool isDocumentElement_;
    IntfPtr<TXMLNodeList> childList_;
    std::unique_ptr<Extra> extra_;
    // Links of the document's list of its live objects, so that it can
    // orphan them when it goes; only the document touches them.
    TXMLNode* prevLive_ = nullptr;
    TXMLNode* nextLive_ = nullptr;
};

// Makes an object of cls for init and runs its after-construction step.
// The object comes back with no counted reference.
TXMLNode* CreateNodeObject(TXMLNodeClass cls, const TXMLNodeInit& init);

// The child nodes of one node object. The list holds the children's libxml2
// nodes and wraps a child on its first handout; from then on it holds the
// child's object.
class TXMLNodeList final : public TInterfacedObject<IXMLNodeList> {
public:
    explicit TXMLNodeList(TXMLNode* owner);

    int32_t GetCount() override;
    IntfPtr<IXMLNode> Get(int32_t Index) override;
    IntfPtr<IXMLNode> GetNode(const Variant& indexOrName) override;
    IntfPtr<IXMLNode> GetNamed(std::u16string_view name) override;
    IntfPtr<IXMLNode> FindNode(std::u16string_view name) override;
    int32_t IndexOf(IXMLNode* node) override;

    // The layer's own access (uncounted results).
    size_t Size() const noexcept { return entries_.size(); }
    // The child's object, made on first use.
    TXMLNode* At(size_t i);
    // The child's libxml2 node; nullptr once its object lost it.
    _xmlNode* NodeAt(size_t i) const noexcept;
    TXMLNode* Find(std::u16string_view name);
    TXMLNode* FindOrCreate(std::u16string_view name);
    // As FindOrCreate, but wraps nothing.
    _xmlNode* FindOrCreateNode(std::u16string_view name);
    // Creates an element in namespace ns and inserts it at position
    // (Size() or -1: at the end); EListError when position is outside
    // -1..Size().
    TXMLNode* InsertElement(std::u16string_view localName, _xmlNs* ns, int32_t position);
    // Takes in a libxml2 node just appended to the owner's node.
    void Appended(_xmlNode* child);
    // Unlinks child from the element and the list; the document keeps the
    // unlinked node until it goes.
    void Remove(TXMLNode* child);
    int32_t PositionOf(const TXMLNode* child) const;

private:
    friend class TXMLNode;
    friend class TXMLDocument;
    ~TXMLNodeList() override;
    void Build();
    // Releases the children and forgets the owner.
    void Detach() noexcept;
    TXMLNode& Owner() const;
    TXMLNode* Wrap(_xmlNode* child);
    // Wraps every child not yet wrapped.
    void WrapAll();
    struct Utf8Name;
    ptrdiff_t PositionOf(const Utf8Name& name);
    // Creates an element and inserts it at position (checked), wrapped when
    // wrap is set; returns its position.
    size_t InsertNew(std::u16string_view localName, _xmlNs* ns, int32_t position, bool wrap);
    void Inserted(uintptr_t entry, size_t position);
    bool Qualifies(const _xmlNode* child) const;
    void IndexAppend(size_t position);

    struct NameIndex;
    TXMLNode* owner_;  // uncounted; cleared when the owner goes
    // Per child its libxml2 node, or its object (counted) tagged with the
    // low bit once it has been handed out.
    std::vector<uintptr_t> entries_;
    std::unique_ptr<NameIndex> index_;  // only for long lists
    bool indexValid_ = false;
};

// The collection class: the items of a repeated child element.
class TXMLNodeCollection : public TXMLNode, public virtual IXMLNodeCollection {
public:
    explicit TXMLNodeCollection(const TXMLNodeInit& init);

    bool QueryInterface(const TGUID& iid, void** obj) override;

    int32_t GetItemCount() override;
    IntfPtr<IXMLNode> GetNode(int32_t Index) override;
    void Clear() override;
    void Delete(int32_t Index) override;
    int32_t Remove(IXMLNode* node) override;

    TXMLNode* Host() const noexcept;

protected:
    ~TXMLNodeCollection() override;

    // The item at Index (uncounted); EListError outside 0..count-1.
    TXMLNode* ItemAt(int32_t Index);
    // Creates an item element at Index among the parent's child nodes
    // (-1: at the end) and returns its object (uncounted).
    TXMLNode* InsertItem(int32_t Index);
    const TGUID& ItemIID() const noexcept { return itemIID_; }

private:
    friend class TXMLNode;
    void Setup(const TGUID& itemIID, const WideString& itemTag, const WideString& itemNamespace);
    bool IsItem(TXMLNodeList& list, size_t position) const;
    void ListBuilt(TXMLNodeList& list);
    void Inserted(TXMLNodeList& list, size_t position);
    void Removed(TXMLNode* child);
    void HostGone() noexcept;
    void EnsureItems();

    TGUID itemIID_{};
    WideString itemTag_;
    std::string itemTagUtf8_;
    WideString itemNamespace_;
    std::vector<IntfPtr<TXMLNode>> items_;
};

template <class C>
C* TXMLNode::CreateCollection(const TGUID& itemIID, const WideString& itemTag, const WideString& itemNamespace)
{
    TXMLNodeInit init{XmlNode(), parent_, document_, this};
    auto* collection = static_cast<C*>(CreateNodeObject(NodeClassOf<C>(), init));
    static_cast<TXMLNodeCollection*>(collection)->Setup(itemIID, itemTag, itemNamespace);
    return collection;
}

// The options of every new document: doNodeAutoCreate, doAttrNull,
// doAutoPrefix and doNamespaceDecl.
constexpr TXMLDocOptions kDefaultDocOptions = doNodeAutoCreate | doAttrNull | doAutoPrefix | doNamespaceDecl;

// Reads and parses the file fileName into a new document with the default
// options and empty parse options. Raises EDOMParseError when the file cannot
// be read (missing, unreadable, larger than 1 GiB) or is not well-formed.
// No DTD is loaded and no external entity is read; internal entities are
// replaced, within a bound. White-space-only text nodes are dropped.
IntfPtr<IXMLDocument> LoadXMLDocument(const WideString& fileName);

// The node objects and the documents alive in this process, for checks that
// nothing stays loaded.
int32_t LiveNodeObjects() noexcept;
int32_t LiveDocuments() noexcept;
