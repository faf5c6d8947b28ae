/*
 * Maps typed properties of a label description onto child elements of an XML tree. LoadLabelDetail
 * binds the document element to its class; from there each node's AfterConstruction registers the
 * class for its nested elements and, where they repeat, creates the collection that lists them.
 * Those registrations are what let the casts in the collection and font style accessors succeed.
 * Numbers and texts are not cached in fields: getters and setters go through four small helpers to
 * the tree, so a change made through one reference is seen by the next read through another.
 */
#include "xml_LabelType.h"

#include <string_view>

namespace {

// The child named name, created empty at the end when it is absent.
TXMLNode& ChildNamed(TXMLNode& owner, std::u16string_view name)
{
    TXMLNode* child = owner.ChildList().FindOrCreate(name);
    // Callers get a reference and do no check of their own, so a null result has to end here, with
    // the element name in the message.
    if (!child) throw EXMLDocError("Node \"" + WideToAnsi(name) + "\" not found");
    return *child;
}

// The element text arrives as a variant and is converted here. An element holding 50 gives 50,
// while an empty one raises an error instead of giving 0, so callers cannot count on a default.
int32_t GetInteger(TXMLNode& owner, std::u16string_view name)
{
    return VarToInt32(owner.ChildNodeValue(name));
}

// Goes through ChildNamed, so setting a value whose element is absent first creates the element
// and then fills it.
void SetInteger(TXMLNode& owner, std::u16string_view name, int32_t value)
{
    ChildNamed(owner, name).SetNodeValue(Variant(value));
}

// Takes the text directly, without the variant conversion that GetInteger applies, so the integer
// conversion errors do not arise here.
WideString GetString(TXMLNode& owner, std::u16string_view name)
{
    return owner.ChildText(name);
}

void SetString(TXMLNode& owner, std::u16string_view name, const WideString& value)
{
    ChildNamed(owner, name).SetNodeValue(Variant(value));
}

// Element names are matched exactly, case included. A changed spelling here would make lookups
// miss the existing element and create an empty one beside it.
constexpr std::u16string_view kNoOfLabels = u"NoOfLabels";
constexpr std::u16string_view kNoOfCopies = u"NoOfCopies";
constexpr std::u16string_view kPrinterIndex = u"PrinterIndex";
constexpr std::u16string_view kPrinterDest = u"PrinterDest";
constexpr std::u16string_view kLabelFormat = u"LabelFormat";
constexpr std::u16string_view kLabelHeight = u"LabelHeight";
constexpr std::u16string_view kLabelWidth = u"LabelWidth";
constexpr std::u16string_view kPrintLabelInfo = u"PrintLabelInfo";
constexpr std::u16string_view kLabelField = u"LabelField";
constexpr std::u16string_view kFieldCode = u"FieldCode";
constexpr std::u16string_view kFieldValue = u"FieldValue";
constexpr std::u16string_view kFieldLeft = u"FieldLeft";
constexpr std::u16string_view kFieldTop = u"FieldTop";
constexpr std::u16string_view kFieldFontSize = u"FieldFontSize";
constexpr std::u16string_view kFieldFontStyle = u"FieldFontStyle";
constexpr std::u16string_view kFieldAutoSize = u"FieldAutoSize";
constexpr std::u16string_view kFieldHeight = u"FieldHeight";
constexpr std::u16string_view kFieldWidth = u"FieldWidth";
constexpr std::u16string_view kBold = u"bold";
constexpr std::u16string_view kItalic = u"italic";
constexpr std::u16string_view kUnderline = u"underline";

} // namespace

// ---------------------------------------------------------------------------
// TXMLLabelDetailType

void TXMLLabelDetailType::AfterConstruction()
{
    // The same tag is used twice: registration decides which class a PrintLabelInfo child is built
    // as, and the collection below uses it to pick its items. The two must stay in step, or the
    // item casts fail.
    RegisterChildNode(WideString(kPrintLabelInfo), NodeClassOf<TXMLPrintLabelInfoType>(), u"");
    auto* items = CreateCollection<TXMLPrintLabelInfoTypeList>(IXMLPrintLabelInfoType::IID,
                                                               WideString(kPrintLabelInfo), u"");
    // Holding a counted reference keeps the collection alive as long as this node and lets the
    // getter hand out the same object.
    FPrintLabelInfo = IntfCast<IXMLPrintLabelInfoTypeList>(items);
    // The base step comes last, when the registration and the collection are both in place.
    TXMLNode::AfterConstruction();
}

// The node's own interface is tried first; the base class is asked only when that does not match,
// so a successful answer in obj is not overwritten.
bool TXMLLabelDetailType::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLLabelDetailType>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
}

// No range is checked in these getters: a stored -3 comes back as -3. Code that uses a count, a
// size or an index must check it itself.
int32_t TXMLLabelDetailType::GetNoOfLabels() { return GetInteger(*this, kNoOfLabels); }
int32_t TXMLLabelDetailType::GetNoOfCopies() { return GetInteger(*this, kNoOfCopies); }
int32_t TXMLLabelDetailType::GetPrinterIndex() { return GetInteger(*this, kPrinterIndex); }
int32_t TXMLLabelDetailType::GetPrinterDest() { return GetInteger(*this, kPrinterDest); }
int32_t TXMLLabelDetailType::GetLabelFormat() { return GetInteger(*this, kLabelFormat); }
int32_t TXMLLabelDetailType::GetLabelHeight() { return GetInteger(*this, kLabelHeight); }
int32_t TXMLLabelDetailType::GetLabelWidth() { return GetInteger(*this, kLabelWidth); }

// Returns the collection made in AfterConstruction, so items added through one reference show up
// through all others.
IntfPtr<IXMLPrintLabelInfoTypeList> TXMLLabelDetailType::GetPrintLabelInfo()
{
    return FPrintLabelInfo;
}

// Writes the NoOfLabels element and nothing else. It neither adds nor removes PrintLabelInfo
// items, so the caller has to keep the number and the collection in agreement.
void TXMLLabelDetailType::SetNoOfLabels(int32_t Value) { SetInteger(*this, kNoOfLabels, Value); }
void TXMLLabelDetailType::SetNoOfCopies(int32_t Value) { SetInteger(*this, kNoOfCopies, Value); }
void TXMLLabelDetailType::SetPrinterIndex(int32_t Value) { SetInteger(*this, kPrinterIndex, Value); }
void TXMLLabelDetailType::SetPrinterDest(int32_t Value) { SetInteger(*this, kPrinterDest, Value); }
void TXMLLabelDetailType::SetLabelFormat(int32_t Value) { SetInteger(*this, kLabelFormat, Value); }
void TXMLLabelDetailType::SetLabelHeight(int32_t Value) { SetInteger(*this, kLabelHeight, Value); }
void TXMLLabelDetailType::SetLabelWidth(int32_t Value) { SetInteger(*this, kLabelWidth, Value); }

// ---------------------------------------------------------------------------
// TXMLPrintLabelInfoTypeList

bool TXMLPrintLabelInfoTypeList::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLPrintLabelInfoTypeList>(this, iid, obj) || TXMLNodeCollection::QueryInterface(iid, obj);
}

// Position -1 means the end. The new node has the class registered for the tag, which is why the
// cast to the item interface works.
IntfPtr<IXMLPrintLabelInfoType> TXMLPrintLabelInfoTypeList::Add()
{
    return IntfCast<IXMLPrintLabelInfoType>(InsertItem(-1));
}

// Index counts all child nodes, not labels. With the children NoOfLabels, NoOfCopies and one
// PrintLabelInfo, Insert(2) makes the new label item 0, and Insert(0) puts it ahead of NoOfLabels.
IntfPtr<IXMLPrintLabelInfoType> TXMLPrintLabelInfoTypeList::Insert(int32_t Index)
{
    return IntfCast<IXMLPrintLabelInfoType>(InsertItem(Index));
}

// Index counts labels here, unlike in Insert: with those same three children, GetItem(0) is the
// node at child position 2.
IntfPtr<IXMLPrintLabelInfoType> TXMLPrintLabelInfoTypeList::GetItem(int32_t Index)
{
    return IntfCast<IXMLPrintLabelInfoType>(ItemAt(Index));
}

// ---------------------------------------------------------------------------
// TXMLPrintLabelInfoType

void TXMLPrintLabelInfoType::AfterConstruction()
{
    // The same pairing one level down: each label registers the class of its fields and owns its
    // own field collection.
    RegisterChildNode(WideString(kLabelField), NodeClassOf<TXMLLabelFieldType>(), u"");
    auto* items = CreateCollection<TXMLLabelFieldTypeList>(IXMLLabelFieldType::IID, WideString(kLabelField), u"");
    FLabelField = IntfCast<IXMLLabelFieldTypeList>(items);
    TXMLNode::AfterConstruction();
}

bool TXMLPrintLabelInfoType::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLPrintLabelInfoType>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
}

IntfPtr<IXMLLabelFieldTypeList> TXMLPrintLabelInfoType::GetLabelField()
{
    return FLabelField;
}

// ---------------------------------------------------------------------------
// TXMLLabelFieldTypeList

bool TXMLLabelFieldTypeList::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLLabelFieldTypeList>(this, iid, obj) || TXMLNodeCollection::QueryInterface(iid, obj);
}

IntfPtr<IXMLLabelFieldType> TXMLLabelFieldTypeList::Add()
{
    return IntfCast<IXMLLabelFieldType>(InsertItem(-1));
}

// As with labels, Index is a position among all children of the PrintLabelInfo, whereas GetItem
// counts fields.
IntfPtr<IXMLLabelFieldType> TXMLLabelFieldTypeList::Insert(int32_t Index)
{
    return IntfCast<IXMLLabelFieldType>(InsertItem(Index));
}

IntfPtr<IXMLLabelFieldType> TXMLLabelFieldTypeList::GetItem(int32_t Index)
{
    return IntfCast<IXMLLabelFieldType>(ItemAt(Index));
}

// ---------------------------------------------------------------------------
// TXMLLabelFieldType

void TXMLLabelFieldType::AfterConstruction()
{
    // Registration alone is enough, with no collection, because a field has a single font style
    // that GetFieldFontStyle finds by name.
    RegisterChildNode(WideString(kFieldFontStyle), NodeClassOf<TXMLFieldFontStyleType>(), u"");
    TXMLNode::AfterConstruction();
}

bool TXMLLabelFieldType::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLLabelFieldType>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
}

// Code and value stay text, so 007 keeps its zeros.
WideString TXMLLabelFieldType::GetFieldCode() { return GetString(*this, kFieldCode); }
WideString TXMLLabelFieldType::GetFieldValue() { return GetString(*this, kFieldValue); }
int32_t TXMLLabelFieldType::GetFieldLeft() { return GetInteger(*this, kFieldLeft); }
int32_t TXMLLabelFieldType::GetFieldTop() { return GetInteger(*this, kFieldTop); }
int32_t TXMLLabelFieldType::GetFieldFontSize() { return GetInteger(*this, kFieldFontSize); }

// An absent style is created by the lookup, and the registration in AfterConstruction gives it the
// class this cast needs. The call then succeeds, but GetBold on that new empty style raises the
// conversion error for a missing number.
IntfPtr<IXMLFieldFontStyleType> TXMLLabelFieldType::GetFieldFontStyle()
{
    return IntfCast<IXMLFieldFontStyleType>(&ChildNamed(*this, kFieldFontStyle));
}

// The number is returned as stored, not reduced to true or false, so 1 and 2 remain distinct for
// the caller.
int32_t TXMLLabelFieldType::GetFieldAutoSize() { return GetInteger(*this, kFieldAutoSize); }
int32_t TXMLLabelFieldType::GetFieldHeight() { return GetInteger(*this, kFieldHeight); }
int32_t TXMLLabelFieldType::GetFieldWidth() { return GetInteger(*this, kFieldWidth); }
void TXMLLabelFieldType::SetFieldCode(const WideString& Value) { SetString(*this, kFieldCode, Value); }
void TXMLLabelFieldType::SetFieldValue(const WideString& Value) { SetString(*this, kFieldValue, Value); }
void TXMLLabelFieldType::SetFieldLeft(int32_t Value) { SetInteger(*this, kFieldLeft, Value); }
void TXMLLabelFieldType::SetFieldTop(int32_t Value) { SetInteger(*this, kFieldTop, Value); }
void TXMLLabelFieldType::SetFieldFontSize(int32_t Value) { SetInteger(*this, kFieldFontSize, Value); }
// Leaves FieldHeight and FieldWidth as they are; each setter touches its own element.
void TXMLLabelFieldType::SetFieldAutoSize(int32_t Value) { SetInteger(*this, kFieldAutoSize, Value); }
void TXMLLabelFieldType::SetFieldHeight(int32_t Value) { SetInteger(*this, kFieldHeight, Value); }
void TXMLLabelFieldType::SetFieldWidth(int32_t Value) { SetInteger(*this, kFieldWidth, Value); }

// ---------------------------------------------------------------------------
// TXMLFieldFontStyleType

bool TXMLFieldFontStyleType::QueryInterface(const TGUID& iid, void** obj)
{
    return QueryOwn<IXMLFieldFontStyleType>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
}

// Three independent integers. A style with bold but no italic answers the first getter and raises
// an error in the second, so read each with its own error handling if elements may be missing.
int32_t TXMLFieldFontStyleType::GetBold() { return GetInteger(*this, kBold); }
int32_t TXMLFieldFontStyleType::GetItalic() { return GetInteger(*this, kItalic); }
int32_t TXMLFieldFontStyleType::GetUnderline() { return GetInteger(*this, kUnderline); }
void TXMLFieldFontStyleType::SetBold(int32_t Value) { SetInteger(*this, kBold, Value); }
void TXMLFieldFontStyleType::SetItalic(int32_t Value) { SetInteger(*this, kItalic, Value); }
void TXMLFieldFontStyleType::SetUnderline(int32_t Value) { SetInteger(*this, kUnderline, Value); }

// ---------------------------------------------------------------------------

IntfPtr<IXMLLabelDetailType> LoadLabelDetail(const WideString& FileName)
{
    // This counted reference ends with the function. After that the document lives on through the
    // returned interface.
    IntfPtr<IXMLDocument> document = LoadXMLDocument(FileName);
    IntfPtr<IXMLNode> node = document->GetDocBinding(u"LabelDetail",
                                                     NodeClassOf<TXMLLabelDetailType>(), u"");
    // Raises the same exception type that a failed cast would, so callers handle one error for a
    // wrong document element. Unwinding releases node and document.
    if (!node) throw EIntfCastError();
    return IntfCast<IXMLLabelDetailType>(node);
}
