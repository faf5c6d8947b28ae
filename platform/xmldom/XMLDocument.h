// The document class, internal to the document layer: callers reach a
// document through IXMLDocument, as LoadXMLDocument hands it out.
#pragma once

#include <vector>

#include "XMLDoc.h"
#include "XMLOwners.h"

// The document: owns the parsed tree. Made by LoadXMLDocument, counted,
// freed with its last reference.
class TXMLDocument final : public TInterfacedObject<IXMLDocument> {
public:
    WideString GetFileName() override { return fileName_; }
    bool GetActive() override { return doc_ != nullptr; }
    TXMLDocOptions GetOptions() override { return options_; }
    TParseOptions GetParseOptions() override { return parseOptions_; }
    bool GetModified() override { return modified_; }
    IntfPtr<IXMLNode> GetDocumentElement() override;
    IntfPtr<IXMLNodeList> GetChildNodes() override;
    WideString GetXML() override;
    void SetOptions(TXMLDocOptions options) override { options_ = options; }
    IntfPtr<IXMLNode> GetDocBinding(const WideString& tag, TXMLNodeClass cls,
                                    const WideString& namespaceURI = {}) override;

    // The layer's own access.
    bool AutoCreate() const noexcept { return (options_ & doNodeAutoCreate) != 0; }
    void SetModified() noexcept { modified_ = true; }
    // Keeps a node unlinked from the tree until the document goes.
    void KeepUnlinked(_xmlNode* node);
    void LinkLive(TXMLNode* node) noexcept;
    void UnlinkLive(TXMLNode* node) noexcept;

private:
    friend IntfPtr<IXMLDocument> LoadXMLDocument(const WideString& fileName);
    TXMLDocument(WideString fileName, TXMLDocOptions options, TParseOptions parseOptions);
    ~TXMLDocument() override;
    TXMLNode& DocumentNode();

    WideString fileName_;
    TXMLDocOptions options_;
    TParseOptions parseOptions_;
    bool modified_ = false;
    XmlDocPtr doc_;
    std::vector<XmlNodePtr> unlinked_;  // freed before doc_
    struct Binding {
        WideString tag;
        TXMLNodeClass cls;
        WideString namespaceURI;
    };
    std::vector<Binding> bindings_;
    IntfPtr<TXMLNode> documentNode_;
    TXMLNode* liveHead_ = nullptr;      // every node object of this document
};
