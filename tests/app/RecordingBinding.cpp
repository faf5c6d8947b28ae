/*
 * Forwards the reading calls on a label description to the real objects and leaves a text entry
 * for each in one log. LoadRecorded makes the root recorder; from there the caller goes down
 * through GetPrintLabelInfo, GetItem, GetLabelField, GetItem and GetFieldFontStyle. Each of these
 * steps hands back its result inside a new recorder, so the reads further down are logged as well.
 * The recorders share the log, so its order is the order of calls across the whole tree.
 * Operations outside this reading path throw.
 */
#include "RecordingBinding.h"

#include <utility>

namespace {

// Being noreturn, it lets the overrides below that have a return type do without a return
// statement.
[[noreturn]] void NotForTheFrontEnd(const char* what)
{
    throw std::logic_error(std::string("not for the front end: ") + what);
}

// The generic node operations, which the front end never calls; counting
// and the query for the one interface come with TInterfacedObject.
template <class I>
class Recorder : public TInterfacedObject<I> {
public:
    // The kind is used for the destructor's entry alone; the entries for calls get their names
    // from the methods.
    Recorder(IntfPtr<I> inner, std::shared_ptr<CallLog> log, std::string kind)
        : inner_(std::move(inner)), log_(std::move(log)), kind_(std::move(kind)) {}
    // Notes when the last reference to this recorder goes, for example as ~LabelField. The entry
    // comes before the real object is released, because inner_ is destroyed after this body has
    // run.
    ~Recorder() override { log_->push_back("~" + kind_); }

    WideString GetNodeName() override { NotForTheFrontEnd("GetNodeName"); }
    WideString GetLocalName() override { NotForTheFrontEnd("GetLocalName"); }
    WideString GetPrefix() override { NotForTheFrontEnd("GetPrefix"); }
    WideString GetNamespaceURI() override { NotForTheFrontEnd("GetNamespaceURI"); }
    TNodeType GetNodeType() override { NotForTheFrontEnd("GetNodeType"); }
    IntfPtr<IXMLNodeList> GetChildNodes() override { NotForTheFrontEnd("GetChildNodes"); }
    bool GetHasChildNodes() override { NotForTheFrontEnd("GetHasChildNodes"); }
    bool GetIsTextElement() override { NotForTheFrontEnd("GetIsTextElement"); }
    IntfPtr<IXMLNode> GetParentNode() override { NotForTheFrontEnd("GetParentNode"); }
    IntfPtr<IXMLDocument> GetOwnerDocument() override { NotForTheFrontEnd("GetOwnerDocument"); }
    Variant GetNodeValue() override { NotForTheFrontEnd("GetNodeValue"); }
    WideString GetText() override { NotForTheFrontEnd("GetText"); }
    WideString GetXML() override { NotForTheFrontEnd("GetXML"); }
    void SetNodeValue(const Variant&) override { NotForTheFrontEnd("SetNodeValue"); }
    void SetText(const WideString&) override { NotForTheFrontEnd("SetText"); }
    IntfPtr<IXMLNode> AddChild(const WideString&, int32_t) override { NotForTheFrontEnd("AddChild"); }

protected:
    // Notes the call, then makes it.
    template <class F>
    auto Call(const char* name, F&& f)
    {
        // The entry is written before the call, so a read that throws is still in the log, as its
        // last entry if nothing follows.
        log_->push_back(name);
        return f(*inner_);
    }
    // R is named by the caller and J is deduced; R needs a constructor taking the inner pointer
    // and the log. A new recorder is made each time, so fetching the same item twice gives two
    // recorders and, later, two destructor entries.
    template <class R, class J>
    IntfPtr<J> Wrap(IntfPtr<J> inner)
    {
        return IntfPtr<J>(new R(std::move(inner), log_));
    }

    // Holds a counted reference, so the real object lives at least as long as its recorder.
    IntfPtr<I> inner_;
    // Shared ownership lets a recorder that outlives the caller's own pointer still write its
    // destructor entry.
    std::shared_ptr<CallLog> log_;
    std::string kind_;
};

// Common part of the two list recorders. GetItem, Add and Insert stay with the derived classes,
// since their return types differ from list to list.
template <class I>
class CollectionRecorder : public Recorder<I> {
public:
    using Recorder<I>::Recorder;
    int32_t GetItemCount() override
    {
        // The this-> is required: the base depends on I, so a plain Call would not be looked up
        // there.
        return this->Call("ItemCount", [](I& i) { return i.GetItemCount(); });
    }
    IntfPtr<IXMLNode> GetNode(int32_t) override { NotForTheFrontEnd("GetNode"); }
    void Clear() override { NotForTheFrontEnd("Clear"); }
    void Delete(int32_t) override { NotForTheFrontEnd("Delete"); }
    int32_t Remove(IXMLNode*) override { NotForTheFrontEnd("Remove"); }
};

// The end of the chain: its reads give plain integers, so nothing is wrapped. Its entries are the
// lower-case element names, such as bold.
class StyleRecorder : public Recorder<IXMLFieldFontStyleType> {
public:
    StyleRecorder(IntfPtr<IXMLFieldFontStyleType> inner, std::shared_ptr<CallLog> log)
        : Recorder(std::move(inner), std::move(log), "FieldFontStyle") {}
    int32_t GetBold() override { return Call("bold", [](auto& i) { return i.GetBold(); }); }
    int32_t GetItalic() override { return Call("italic", [](auto& i) { return i.GetItalic(); }); }
    int32_t GetUnderline() override { return Call("underline", [](auto& i) { return i.GetUnderline(); }); }
    void SetBold(int32_t) override { NotForTheFrontEnd("SetBold"); }
    void SetItalic(int32_t) override { NotForTheFrontEnd("SetItalic"); }
    void SetUnderline(int32_t) override { NotForTheFrontEnd("SetUnderline"); }
};

// Plain values are logged under their element name, such as FieldLeft, while the step to the style
// object is logged under its method name, GetFieldFontStyle. Expected logs have to follow this
// difference.
class FieldRecorder : public Recorder<IXMLLabelFieldType> {
public:
    FieldRecorder(IntfPtr<IXMLLabelFieldType> inner, std::shared_ptr<CallLog> log)
        : Recorder(std::move(inner), std::move(log), "LabelField") {}
    WideString GetFieldCode() override { return Call("FieldCode", [](auto& i) { return i.GetFieldCode(); }); }
    WideString GetFieldValue() override { return Call("FieldValue", [](auto& i) { return i.GetFieldValue(); }); }
    int32_t GetFieldLeft() override { return Call("FieldLeft", [](auto& i) { return i.GetFieldLeft(); }); }
    int32_t GetFieldTop() override { return Call("FieldTop", [](auto& i) { return i.GetFieldTop(); }); }
    int32_t GetFieldFontSize() override
    {
        return Call("FieldFontSize", [](auto& i) { return i.GetFieldFontSize(); });
    }
    IntfPtr<IXMLFieldFontStyleType> GetFieldFontStyle() override
    {
        // Call runs first, as the argument of Wrap, so its entry precedes whatever the new
        // recorder writes. Fetching the style, reading bold and letting go gives
        // GetFieldFontStyle, bold, ~FieldFontStyle.
        return Wrap<StyleRecorder>(Call("GetFieldFontStyle", [](auto& i) { return i.GetFieldFontStyle(); }));
    }
    int32_t GetFieldAutoSize() override
    {
        return Call("FieldAutoSize", [](auto& i) { return i.GetFieldAutoSize(); });
    }
    int32_t GetFieldHeight() override { return Call("FieldHeight", [](auto& i) { return i.GetFieldHeight(); }); }
    int32_t GetFieldWidth() override { return Call("FieldWidth", [](auto& i) { return i.GetFieldWidth(); }); }
    void SetFieldCode(const WideString&) override { NotForTheFrontEnd("SetFieldCode"); }
    void SetFieldValue(const WideString&) override { NotForTheFrontEnd("SetFieldValue"); }
    void SetFieldLeft(int32_t) override { NotForTheFrontEnd("SetFieldLeft"); }
    void SetFieldTop(int32_t) override { NotForTheFrontEnd("SetFieldTop"); }
    void SetFieldFontSize(int32_t) override { NotForTheFrontEnd("SetFieldFontSize"); }
    void SetFieldAutoSize(int32_t) override { NotForTheFrontEnd("SetFieldAutoSize"); }
    void SetFieldHeight(int32_t) override { NotForTheFrontEnd("SetFieldHeight"); }
    void SetFieldWidth(int32_t) override { NotForTheFrontEnd("SetFieldWidth"); }
};

// Hands out the fields of one label, each inside a FieldRecorder.
class FieldListRecorder : public CollectionRecorder<IXMLLabelFieldTypeList> {
public:
    FieldListRecorder(IntfPtr<IXMLLabelFieldTypeList> inner, std::shared_ptr<CallLog> log)
        : CollectionRecorder(std::move(inner), std::move(log), "LabelFieldList") {}
    IntfPtr<IXMLLabelFieldType> Add() override { NotForTheFrontEnd("Add"); }
    IntfPtr<IXMLLabelFieldType> Insert(int32_t) override { NotForTheFrontEnd("Insert"); }
    IntfPtr<IXMLLabelFieldType> GetItem(int32_t index) override
    {
        // Index 2 is logged as Item(2). The string has to live until Call has copied it into the
        // log, which a local does. The index goes to the real list unchanged.
        const std::string name = "Item(" + std::to_string(index) + ")";
        return Wrap<FieldRecorder>(Call(name.c_str(), [&](auto& i) { return i.GetItem(index); }));
    }
};

// Links a label to its fields; the one read it forwards is GetLabelField.
class LabelRecorder : public Recorder<IXMLPrintLabelInfoType> {
public:
    LabelRecorder(IntfPtr<IXMLPrintLabelInfoType> inner, std::shared_ptr<CallLog> log)
        : Recorder(std::move(inner), std::move(log), "PrintLabelInfo") {}
    IntfPtr<IXMLLabelFieldTypeList> GetLabelField() override
    {
        return Wrap<FieldListRecorder>(Call("GetLabelField", [](auto& i) { return i.GetLabelField(); }));
    }
};

class LabelListRecorder : public CollectionRecorder<IXMLPrintLabelInfoTypeList> {
public:
    LabelListRecorder(IntfPtr<IXMLPrintLabelInfoTypeList> inner, std::shared_ptr<CallLog> log)
        : CollectionRecorder(std::move(inner), std::move(log), "PrintLabelInfoList") {}
    IntfPtr<IXMLPrintLabelInfoType> Add() override { NotForTheFrontEnd("Add"); }
    IntfPtr<IXMLPrintLabelInfoType> Insert(int32_t) override { NotForTheFrontEnd("Insert"); }
    IntfPtr<IXMLPrintLabelInfoType> GetItem(int32_t index) override
    {
        // Written exactly as in the field list, so Item(0) alone does not tell a label from a
        // field. The entry before it does: after GetPrintLabelInfo it is a label, after
        // GetLabelField a field, when each list is used as soon as it is fetched.
        const std::string name = "Item(" + std::to_string(index) + ")";
        return Wrap<LabelRecorder>(Call(name.c_str(), [&](auto& i) { return i.GetItem(index); }));
    }
};

// The root of the recorded tree. Settings of the whole description are forwarded as integers, and
// GetPrintLabelInfo opens the way down to the labels.
class DetailRecorder : public Recorder<IXMLLabelDetailType> {
public:
    DetailRecorder(IntfPtr<IXMLLabelDetailType> inner, std::shared_ptr<CallLog> log)
        : Recorder(std::move(inner), std::move(log), "LabelDetail") {}
    int32_t GetNoOfLabels() override { return Call("NoOfLabels", [](auto& i) { return i.GetNoOfLabels(); }); }
    int32_t GetNoOfCopies() override { return Call("NoOfCopies", [](auto& i) { return i.GetNoOfCopies(); }); }
    int32_t GetPrinterIndex() override
    {
        return Call("PrinterIndex", [](auto& i) { return i.GetPrinterIndex(); });
    }
    int32_t GetPrinterDest() override { return Call("PrinterDest", [](auto& i) { return i.GetPrinterDest(); }); }
    int32_t GetLabelFormat() override { return Call("LabelFormat", [](auto& i) { return i.GetLabelFormat(); }); }
    int32_t GetLabelHeight() override { return Call("LabelHeight", [](auto& i) { return i.GetLabelHeight(); }); }
    int32_t GetLabelWidth() override { return Call("LabelWidth", [](auto& i) { return i.GetLabelWidth(); }); }
    IntfPtr<IXMLPrintLabelInfoTypeList> GetPrintLabelInfo() override
    {
        // The list is wrapped even if the caller only counts it, so its release is logged too, as
        // ~PrintLabelInfoList.
        return Wrap<LabelListRecorder>(Call("GetPrintLabelInfo", [](auto& i) { return i.GetPrintLabelInfo(); }));
    }
    void SetNoOfLabels(int32_t) override { NotForTheFrontEnd("SetNoOfLabels"); }
    void SetNoOfCopies(int32_t) override { NotForTheFrontEnd("SetNoOfCopies"); }
    void SetPrinterIndex(int32_t) override { NotForTheFrontEnd("SetPrinterIndex"); }
    void SetPrinterDest(int32_t) override { NotForTheFrontEnd("SetPrinterDest"); }
    void SetLabelFormat(int32_t) override { NotForTheFrontEnd("SetLabelFormat"); }
    void SetLabelHeight(int32_t) override { NotForTheFrontEnd("SetLabelHeight"); }
    void SetLabelWidth(int32_t) override { NotForTheFrontEnd("SetLabelWidth"); }
};

} // namespace

// The log must not be null. The caller keeps its own pointer to read the entries afterwards; a run
// that reads the first field's code starts with Load and later has GetPrintLabelInfo, Item(0),
// GetLabelField, Item(0), FieldCode, with other reads and releases in between.
IntfPtr<IXMLLabelDetailType> LoadRecorded(const WideString& fileName, std::shared_ptr<CallLog> log)
{
    // Comes before the load, so a file that fails to load still leaves this entry, and before log
    // is moved from in the next statement.
    log->push_back("Load");
    return IntfPtr<IXMLLabelDetailType>(new DetailRecorder(LoadLabelDetail(fileName), std::move(log)));
}
