// Typed access to a label description: the document element LabelDetail,
// its PrintLabelInfo labels, their LabelField fields and each field's
// FieldFontStyle.
//
// Every value getter looks its element up by name and converts its text at
// each call; an absent element is created empty at the end of its parent in
// memory (the file never changes). Every interface that an operation returns
// is a new counted reference that the caller owns.
//
// Lifetime: the loaded document lives while a reference to its
// IXMLLabelDetailType is held; references to labels, fields, font styles and
// collections do not hold it. Hold the IXMLLabelDetailType reference while
// using anything obtained through it, and release it last.
//
// Failures (all derived from Exception):
// - EVariantTypeCastError "Could not convert variant of type (Null) into type
//   (Integer)" for an absent, empty or white-space-only integer element, and
//   "... (OleStr) into type (Boolean)" for one that is no number;
// - EVariantOverflowError "Overflow while converting variant of type (OleStr)
//   into type (Integer)" for a number outside 32 bits;
// - EXMLDocError "Element does not contain a single text node" for a value
//   element with other content;
// - EListError "List index out of bounds (%d)" for an item index outside
//   the collection.
#pragma once

#include <cstdint>

#include "Interfaces.h"
#include "WideText.h"
#include "XMLDoc.h"

struct IXMLLabelDetailType;
struct IXMLPrintLabelInfoTypeList;
struct IXMLPrintLabelInfoType;
struct IXMLLabelFieldTypeList;
struct IXMLLabelFieldType;
struct IXMLFieldFontStyleType;

struct IXMLLabelDetailType : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{821771AA-C545-4CB8-BD76-10451132FC0B}");

    virtual int32_t GetNoOfLabels() = 0;
    virtual int32_t GetNoOfCopies() = 0;
    virtual int32_t GetPrinterIndex() = 0;
    virtual int32_t GetPrinterDest() = 0;
    virtual int32_t GetLabelFormat() = 0;
    virtual int32_t GetLabelHeight() = 0;
    virtual int32_t GetLabelWidth() = 0;
    // The same collection object at every call.
    virtual IntfPtr<IXMLPrintLabelInfoTypeList> GetPrintLabelInfo() = 0;
    virtual void SetNoOfLabels(int32_t Value) = 0;
    virtual void SetNoOfCopies(int32_t Value) = 0;
    virtual void SetPrinterIndex(int32_t Value) = 0;
    virtual void SetPrinterDest(int32_t Value) = 0;
    virtual void SetLabelFormat(int32_t Value) = 0;
    virtual void SetLabelHeight(int32_t Value) = 0;
    virtual void SetLabelWidth(int32_t Value) = 0;
};

// The PrintLabelInfo children of one LabelDetail, in document order.
struct IXMLPrintLabelInfoTypeList : virtual IXMLNodeCollection {
    static constexpr TGUID IID = MakeGUID("{ED6667C3-CD7F-4697-8B1B-4A412695531E}");

    // Appends a new empty PrintLabelInfo as the last child of LabelDetail.
    virtual IntfPtr<IXMLPrintLabelInfoType> Add() = 0;
    // Inserts a new empty PrintLabelInfo at Index among all child nodes of
    // LabelDetail (-1 or the number of child nodes: at the end); EListError
    // for any other Index outside 0..count of child nodes.
    virtual IntfPtr<IXMLPrintLabelInfoType> Insert(int32_t Index) = 0;
    // The item at Index (0 is the first); EListError outside 0..count-1.
    virtual IntfPtr<IXMLPrintLabelInfoType> GetItem(int32_t Index) = 0;
};

struct IXMLPrintLabelInfoType : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{784EF642-D0BC-45FF-9E95-2FBBF71AE813}");

    // The same collection object at every call.
    virtual IntfPtr<IXMLLabelFieldTypeList> GetLabelField() = 0;
};

// The LabelField children of one PrintLabelInfo, in document order.
struct IXMLLabelFieldTypeList : virtual IXMLNodeCollection {
    static constexpr TGUID IID = MakeGUID("{F1F9C830-7DFF-4C9D-BEBF-F26CBA2E7DEE}");

    virtual IntfPtr<IXMLLabelFieldType> Add() = 0;
    virtual IntfPtr<IXMLLabelFieldType> Insert(int32_t Index) = 0;
    virtual IntfPtr<IXMLLabelFieldType> GetItem(int32_t Index) = 0;
};

struct IXMLLabelFieldType : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{4DD88279-2BA0-402E-9640-D416A945F440}");

    virtual WideString GetFieldCode() = 0;
    virtual WideString GetFieldValue() = 0;
    virtual int32_t GetFieldLeft() = 0;
    virtual int32_t GetFieldTop() = 0;
    virtual int32_t GetFieldFontSize() = 0;
    // The FieldFontStyle child, looked up again at every call.
    virtual IntfPtr<IXMLFieldFontStyleType> GetFieldFontStyle() = 0;
    virtual int32_t GetFieldAutoSize() = 0;
    virtual int32_t GetFieldHeight() = 0;
    virtual int32_t GetFieldWidth() = 0;
    virtual void SetFieldCode(const WideString& Value) = 0;
    virtual void SetFieldValue(const WideString& Value) = 0;
    virtual void SetFieldLeft(int32_t Value) = 0;
    virtual void SetFieldTop(int32_t Value) = 0;
    virtual void SetFieldFontSize(int32_t Value) = 0;
    virtual void SetFieldAutoSize(int32_t Value) = 0;
    virtual void SetFieldHeight(int32_t Value) = 0;
    virtual void SetFieldWidth(int32_t Value) = 0;
};

// The elements "bold", "italic" and "underline" (lower case).
struct IXMLFieldFontStyleType : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{00BEED3E-3B0C-471F-9961-8FCAA967F550}");

    virtual int32_t GetBold() = 0;
    virtual int32_t GetItalic() = 0;
    virtual int32_t GetUnderline() = 0;
    virtual void SetBold(int32_t Value) = 0;
    virtual void SetItalic(int32_t Value) = 0;
    virtual void SetUnderline(int32_t Value) = 0;
};

class TXMLLabelDetailType : public TXMLNode, public virtual IXMLLabelDetailType {
public:
    explicit TXMLLabelDetailType(const TXMLNodeInit& init) : TXMLNode(init) {}
    void AfterConstruction() override;
    bool QueryInterface(const TGUID& iid, void** obj) override;

    int32_t GetNoOfLabels() override;
    int32_t GetNoOfCopies() override;
    int32_t GetPrinterIndex() override;
    int32_t GetPrinterDest() override;
    int32_t GetLabelFormat() override;
    int32_t GetLabelHeight() override;
    int32_t GetLabelWidth() override;
    IntfPtr<IXMLPrintLabelInfoTypeList> GetPrintLabelInfo() override;
    void SetNoOfLabels(int32_t Value) override;
    void SetNoOfCopies(int32_t Value) override;
    void SetPrinterIndex(int32_t Value) override;
    void SetPrinterDest(int32_t Value) override;
    void SetLabelFormat(int32_t Value) override;
    void SetLabelHeight(int32_t Value) override;
    void SetLabelWidth(int32_t Value) override;

private:
    IntfPtr<IXMLPrintLabelInfoTypeList> FPrintLabelInfo;
};

class TXMLPrintLabelInfoTypeList : public TXMLNodeCollection, public virtual IXMLPrintLabelInfoTypeList {
public:
    explicit TXMLPrintLabelInfoTypeList(const TXMLNodeInit& init) : TXMLNodeCollection(init) {}
    bool QueryInterface(const TGUID& iid, void** obj) override;

    IntfPtr<IXMLPrintLabelInfoType> Add() override;
    IntfPtr<IXMLPrintLabelInfoType> Insert(int32_t Index) override;
    IntfPtr<IXMLPrintLabelInfoType> GetItem(int32_t Index) override;
};

class TXMLPrintLabelInfoType : public TXMLNode, public virtual IXMLPrintLabelInfoType {
public:
    explicit TXMLPrintLabelInfoType(const TXMLNodeInit& init) : TXMLNode(init) {}
    void AfterConstruction() override;
    bool QueryInterface(const TGUID& iid, void** obj) override;

    IntfPtr<IXMLLabelFieldTypeList> GetLabelField() override;

private:
    IntfPtr<IXMLLabelFieldTypeList> FLabelField;
};

class TXMLLabelFieldTypeList : public TXMLNodeCollection, public virtual IXMLLabelFieldTypeList {
public:
    explicit TXMLLabelFieldTypeList(const TXMLNodeInit& init) : TXMLNodeCollection(init) {}
    bool QueryInterface(const TGUID& iid, void** obj) override;

    IntfPtr<IXMLLabelFieldType> Add() override;
    IntfPtr<IXMLLabelFieldType> Insert(int32_t Index) override;
    IntfPtr<IXMLLabelFieldType> GetItem(int32_t Index) override;
};

class TXMLLabelFieldType : public TXMLNode, public virtual IXMLLabelFieldType {
public:
    explicit TXMLLabelFieldType(const TXMLNodeInit& init) : TXMLNode(init) {}
    void AfterConstruction() override;
    bool QueryInterface(const TGUID& iid, void** obj) override;

    WideString GetFieldCode() override;
    WideString GetFieldValue() override;
    int32_t GetFieldLeft() override;
    int32_t GetFieldTop() override;
    int32_t GetFieldFontSize() override;
    IntfPtr<IXMLFieldFontStyleType> GetFieldFontStyle() override;
    int32_t GetFieldAutoSize() override;
    int32_t GetFieldHeight() override;
    int32_t GetFieldWidth() override;
    void SetFieldCode(const WideString& Value) override;
    void SetFieldValue(const WideString& Value) override;
    void SetFieldLeft(int32_t Value) override;
    void SetFieldTop(int32_t Value) override;
    void SetFieldFontSize(int32_t Value) override;
    void SetFieldAutoSize(int32_t Value) override;
    void SetFieldHeight(int32_t Value) override;
    void SetFieldWidth(int32_t Value) override;
};

class TXMLFieldFontStyleType : public TXMLNode, public virtual IXMLFieldFontStyleType {
public:
    explicit TXMLFieldFontStyleType(const TXMLNodeInit& init) : TXMLNode(init) {}
    bool QueryInterface(const TGUID& iid, void** obj) override;

    int32_t GetBold() override;
    int32_t GetItalic() override;
    int32_t GetUnderline() override;
    void SetBold(int32_t Value) override;
    void SetItalic(int32_t Value) override;
    void SetUnderline(int32_t Value) override;
};

// Loads the label description in the file FileName and returns its document
// element, never null. Raises EDOMParseError when the file cannot be read or
// parsed, and EIntfCastError "Interface not supported" when the document
// element is not named LabelDetail; nothing stays loaded after a failure.
IntfPtr<IXMLLabelDetailType> LoadLabelDetail(const WideString& FileName);
