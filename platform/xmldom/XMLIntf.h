// The interfaces of the XML document layer: nodes, node lists, collections
// and the document. Every operation that returns an interface returns a new
// counted reference that the caller owns.
#pragma once

#include <cstdint>

#include "Exceptions.h"
#include "Interfaces.h"
#include "Variant.h"
#include "WideText.h"

struct IXMLNode;
struct IXMLNodeList;
struct IXMLDocument;

enum class TNodeType {
    ntReserved, ntElement, ntAttribute, ntText, ntCData, ntEntityRef, ntEntity,
    ntProcessingInstr, ntComment, ntDocument, ntDocType, ntDocFragment, ntNotation
};

// Failures of the document layer, e.g. "Element does not contain a single text node".
class EXMLDocError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be read or parsed. The message is the reason, CR LF,
// "Line: " and the line number, CR LF, and the first 40 characters of that
// source line.
class EDOMParseError : public EXMLDocError {
public:
    EDOMParseError(WideString reason, int line, WideString srcText);
    const WideString& Reason() const noexcept { return reason_; }
    int Line() const noexcept { return line_; }
    const WideString& SrcText() const noexcept { return srcText_; }

private:
    WideString reason_;
    int line_;
    WideString srcText_;
};

// One node of a document: an element, a text, a comment, ...
struct IXMLNode : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{F646E6B6-1BEA-426F-8EED-9F22BED4029C}");

    // Qualified name ("prefix:local" or "local"); "#text", "#comment",
    // "#cdata-section", "#document" for the other kinds.
    virtual WideString GetNodeName() = 0;
    virtual WideString GetLocalName() = 0;
    virtual WideString GetPrefix() = 0;
    // Empty when the node is in no namespace.
    virtual WideString GetNamespaceURI() = 0;
    virtual TNodeType GetNodeType() = 0;
    // The child nodes in document order. The node makes the list on first
    // use and hands out the same list afterwards.
    virtual IntfPtr<IXMLNodeList> GetChildNodes() = 0;
    virtual bool GetHasChildNodes() = 0;
    // True for an element whose only child is one text node.
    virtual bool GetIsTextElement() = 0;
    // Null for the document node.
    virtual IntfPtr<IXMLNode> GetParentNode() = 0;
    virtual IntfPtr<IXMLDocument> GetOwnerDocument() = 0;
    // Element: its text as wide text, null when the text is empty; an element
    // without child nodes first receives an empty text node. Other content
    // raises EXMLDocError "Element does not contain a single text node".
    // Text, CDATA, comment, processing instruction: their content.
    virtual Variant GetNodeValue() = 0;
    // As GetNodeValue, but the empty string instead of null.
    virtual WideString GetText() = 0;
    // The node and its content as XML text.
    virtual WideString GetXML() = 0;
    // Element: the variant's text (integers in decimal) becomes the value of
    // its single text node; an element without child nodes first receives an
    // empty text node. Other content raises EXMLDocError and stays as it was.
    virtual void SetNodeValue(const Variant& value) = 0;
    virtual void SetText(const WideString& text) = 0;
    // Creates an element named tagName in this element's namespace and
    // inserts it at Index among the child nodes (-1: at the end).
    virtual IntfPtr<IXMLNode> AddChild(const WideString& tagName, int32_t Index = -1) = 0;
};

// The child nodes of one node, in document order.
struct IXMLNodeList : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{5231603A-6785-4F41-92AA-9AA835704D63}");

    virtual int32_t GetCount() = 0;
    // The node at Index; EListError "List index out of bounds (%d)" outside.
    virtual IntfPtr<IXMLNode> Get(int32_t Index) = 0;
    // An integer selects by position (as Get); text selects by name as
    // FindNode, creating the element at the end when it is absent and the
    // document has doNodeAutoCreate (else null). Null raises EXMLDocError.
    virtual IntfPtr<IXMLNode> GetNode(const Variant& indexOrName) = 0;
    // By name, creating the element at the end when it is absent and the
    // document has doNodeAutoCreate (else null).
    virtual IntfPtr<IXMLNode> GetNamed(std::u16string_view name) = 0;
    // The first child element in document order whose qualified or local
    // name is name; when the parent is in a namespace only children in that
    // namespace (compared without regard to case) qualify. Null when none.
    virtual IntfPtr<IXMLNode> FindNode(std::u16string_view name) = 0;
    // -1 when node is not in the list.
    virtual int32_t IndexOf(IXMLNode* node) = 0;
};

// The items of a repeated child element, hosted by the parent's node object.
struct IXMLNodeCollection : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{DF778C98-B100-47CF-A480-08B53CD38167}");

    virtual int32_t GetItemCount() = 0;
    // The item at Index as a plain node; EListError outside 0..count-1.
    virtual IntfPtr<IXMLNode> GetNode(int32_t Index) = 0;
    // Removes every item from the parent element; its other children stay.
    virtual void Clear() = 0;
    // Removes the item at Index; EListError outside 0..count-1.
    virtual void Delete(int32_t Index) = 0;
    // Removes node from the parent element; returns the index it had among
    // the items, or -1 when it was no item. A node that is no child of the
    // parent element is left alone.
    virtual int32_t Remove(IXMLNode* node) = 0;
};

// Document options; a set of flags.
enum TXMLDocOption : uint32_t {
    doNodeAutoCreate = 1u << 0,
    doNodeAutoIndent = 1u << 1,
    doAttrNull = 1u << 2,
    doAutoPrefix = 1u << 3,
    doNamespaceDecl = 1u << 4,
    doAutoSave = 1u << 5,
};
using TXMLDocOptions = uint32_t;

// Parse options; a set of flags. Only poPreserveWhiteSpace acts here
// (externals are never resolved, validation is not offered).
enum TParseOption : uint32_t {
    poResolveExternals = 1u << 0,
    poValidateOnParse = 1u << 1,
    poPreserveWhiteSpace = 1u << 2,
    poAsyncLoad = 1u << 3,
};
using TParseOptions = uint32_t;

class TXMLNode;
struct TXMLNodeInit;
// A node class: makes a new object of a class derived from TXMLNode, before
// its after-construction step has run. See NodeClassOf.
using TXMLNodeClass = TXMLNode* (*)(const TXMLNodeInit& init);

struct IXMLDocument : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{20F7BB77-F0AC-4428-A1E0-0C44379A0D75}");

    virtual WideString GetFileName() = 0;
    virtual bool GetActive() = 0;
    virtual TXMLDocOptions GetOptions() = 0;
    virtual TParseOptions GetParseOptions() = 0;
    virtual bool GetModified() = 0;
    // The last element child of the document node; null when there is none.
    virtual IntfPtr<IXMLNode> GetDocumentElement() = 0;
    // The document node's children (declaration-level comments, PIs, the
    // document type and the document element).
    virtual IntfPtr<IXMLNodeList> GetChildNodes() = 0;
    virtual WideString GetXML() = 0;
    virtual void SetOptions(TXMLDocOptions options) = 0;
    // Registers cls for the document element named tag (qualified or local
    // name), then returns the document element wrapped afresh.
    virtual IntfPtr<IXMLNode> GetDocBinding(const WideString& tag, TXMLNodeClass cls,
                                            const WideString& namespaceURI = {}) = 0;
};
