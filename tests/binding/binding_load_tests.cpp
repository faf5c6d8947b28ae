// Loading descriptions, binding the document element, registrations and lifetimes.
#include "BindingTestSupport.h"

#include <fstream>
#include <sstream>

#include "XMLDocument.h"

namespace {

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string(KORVELANE_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything the label report building reads, each value through its own
// walk from the document element, as text lines.
std::string ReadLikeTheReport(const IntfPtr<IXMLLabelDetailType>& d)
{
    std::ostringstream out;
    out << "dest " << d->GetPrinterDest() << " h " << d->GetLabelHeight() << " w " << d->GetLabelWidth()
        << " printer " << d->GetPrinterIndex() << " copies " << d->GetNoOfCopies() << "\n";
    const int n = d->GetNoOfLabels();
    for (int i = 0; i < n; ++i) {
        out << "label " << i << " " << d->GetLabelHeight() << "x" << d->GetLabelWidth() << "\n";
        const int m = d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        for (int j = 0; j < m; ++j) {
            auto field = [&] { return d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(j); };
            out << " [" << WideToAnsi(field()->GetFieldValue()) << "] " << field()->GetFieldLeft() << ","
                << field()->GetFieldTop() << " size " << field()->GetFieldFontSize() << " u"
                << field()->GetFieldFontStyle()->GetUnderline() << " b" << field()->GetFieldFontStyle()->GetBold()
                << " i" << field()->GetFieldFontStyle()->GetItalic();
            if (field()->GetFieldAutoSize() != 0) out << " auto\n";
            else out << " " << field()->GetFieldHeight() << "x" << field()->GetFieldWidth() << "\n";
        }
    }
    return out.str();
}

const char* kSampleReading =
    "dest 0 h 50 w 80 printer -1 copies 3\n"
    "label 0 50x80\n"
    " [K\xC3\xA6se & \xC5\x92uvre \xE2\x82\xAC] 10,20 size 12 u0 b1 i0 auto\n"
    " [  padded  ] 26,1 size 8 u1 b2 i1 30x200\n"
    "label 1 50x80\n"
    " [reordered] 3,4 size 9 u0 b0 i1 6x5\n";

} // namespace

// A full description reads as written, whatever the order of the children,
// with comments, attributes, a declaration and a processing instruction around.
TEST(Load, SampleReadsLikeTheReport)
{
    auto d = LoadLabelDetail(AnsiToWide(std::string(KORVELANE_FIXTURES) + "/sample.xml"));
    ASSERT_TRUE(d);
    EXPECT_EQ(ReadLikeTheReport(d), kSampleReading);
    EXPECT_EQ(d->GetLabelFormat(), 7);
    EXPECT_EQ(d->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0)->GetFieldCode(), u"NAME");
}

// The same description in UTF-16 with a byte-order mark reads the same.
TEST(Load, Utf16LoadsLikeUtf8)
{
    DescriptionFiles files;
    const std::string sample = ReadFixture("sample.xml");
    for (bool bigEndian : {false, true}) {
        auto d = LoadLabelDetail(files.Dir().Write("u16.xml", Utf16(AnsiToWide(sample), bigEndian)));
        EXPECT_EQ(ReadLikeTheReport(d), kSampleReading);
    }
}

// A document element of another name fails the cast; nothing stays loaded.
TEST(Load, DocumentElementMustBeLabelDetail)
{
    DescriptionFiles files;
    const int32_t nodesBefore = LiveNodeObjects();
    const int32_t documentsBefore = LiveDocuments();
    for (const char* xml : {"<labeldetail><NoOfLabels>1</NoOfLabels></labeldetail>", "<Labels/>", "<LabelDetails/>"}) {
        SCOPED_TRACE(xml);
        EXPECT_FAILS_WITH(EIntfCastError, kNotSupported, files.Load(xml));
        EXPECT_EQ(LiveDocuments(), documentsBefore);
        EXPECT_EQ(LiveNodeObjects(), nodesBefore);
    }
}

// What entities bring reads as if written out in their place: white space
// in an entity is part of the text, and elements take the namespace in
// force where the entity is referenced.
TEST(Load, EntitiesReadAsWrittenOut)
{
    DescriptionFiles files;
    auto d = files.Load("<!DOCTYPE LabelDetail [<!ENTITY sp \"&#38;#32;\"><!ENTITY tab \"&#9;\">"
                        "<!ENTITY n \"<NoOfLabels>3</NoOfLabels>\"><!ENTITY c \"<l:NoOfCopies>2</l:NoOfCopies>\">]>"
                        "<LabelDetail xmlns=\"urn:k\" xmlns:l=\"urn:k\">&n;&c;<LabelWidth>1&sp;</LabelWidth>"
                        "<PrintLabelInfo><LabelField><FieldValue>A&tab;B&tab;C</FieldValue></LabelField></PrintLabelInfo>"
                        "</LabelDetail>");
    EXPECT_EQ(d->GetNoOfLabels(), 3);
    EXPECT_EQ(d->GetNoOfCopies(), 2);
    EXPECT_EQ(d->GetLabelWidth(), 1);
    EXPECT_EQ(d->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0)->GetFieldValue(), u"A\tB\tC");
}

// A LabelDetail in a namespace binds by its local name; its reads follow the
// namespace rule: only children of the same namespace are found.
TEST(Load, NamespacedLabelDetail)
{
    DescriptionFiles files;
    auto d = files.Load("<LabelDetail xmlns=\"urn:labels\"><NoOfLabels>4</NoOfLabels>"
                        "<PrintLabelInfo><LabelField><FieldLeft>9</FieldLeft></LabelField></PrintLabelInfo></LabelDetail>");
    EXPECT_EQ(d->GetNoOfLabels(), 4);
    EXPECT_EQ(d->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0)->GetFieldLeft(), 9);

    auto p = files.Load("<l:LabelDetail xmlns:l=\"urn:labels\"><l:NoOfCopies>2</l:NoOfCopies>"
                        "<NoOfLabels xmlns=\"\">4</NoOfLabels></l:LabelDetail>");
    EXPECT_EQ(p->GetNoOfCopies(), 2);
    // The unprefixed NoOfLabels is in no namespace, so it is not found: one
    // is created with the parent's prefix, and it is empty.
    EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, p->GetNoOfLabels());
    EXPECT_NE(XmlOf(p).find("<l:NoOfLabels></l:NoOfLabels></l:LabelDetail>"), std::string::npos) << XmlOf(p);
}

// An empty LabelDetail loads; the first read fails as for an absent element.
TEST(Load, EmptyLabelDetail)
{
    DescriptionFiles files;
    auto d = files.Load("<?xml version=\"1.0\"?><LabelDetail/>");
    EXPECT_EQ(d->GetPrintLabelInfo()->GetItemCount(), 0);
    EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, d->GetPrinterDest());
}

// Files that cannot be read or parsed fail with EDOMParseError, the message
// beginning with the reason.
TEST(Load, ParseFailures)
{
    DescriptionFiles files;
    if (const auto e = FailureOf<EDOMParseError>([&] { LoadLabelDetail(files.Dir().PathOf("absent.xml")); })) {
        EXPECT_EQ(e->Message().rfind(u"The file \"", 0), 0u);
        EXPECT_NE(e->Message().find(u"was not found\r\nLine: 0\r\n"), WideString::npos);
    }
    if (const auto e = FailureOf<EDOMParseError>(
            [&] { files.Load("<LabelDetail>\n<NoOfLabels>1</NoOfLabel>\n</LabelDetail>"); })) {
        EXPECT_EQ(e->Message(), e->Reason() + u"\r\nLine: 2\r\n<NoOfLabels>1</NoOfLabel>");
    }
    EXPECT_THROW(files.Load("plain words"), EDOMParseError);
}

// Two loads of one file are independent documents.
TEST(Load, TwoLoadsAreIndependent)
{
    DescriptionFiles files;
    const WideString path = files.Dir().Write("same.xml", "<LabelDetail><NoOfLabels>1</NoOfLabels></LabelDetail>");
    auto first = LoadLabelDetail(path);
    auto second = LoadLabelDetail(path);
    EXPECT_THROW(first->GetPrinterDest(), EVariantTypeCastError);
    EXPECT_NE(XmlOf(first).find("PrinterDest"), std::string::npos);
    EXPECT_EQ(XmlOf(second).find("PrinterDest"), std::string::npos);
}

// LabelDetail's children: PrintLabelInfo (exact name) is a label, the rest
// are generic nodes.
TEST(Registrations, LabelDetailChildren)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<NoOfLabels>1</NoOfLabels><PrintLabelInfo/><printLabelInfo/><LabelWidth>2</LabelWidth><PrintLabelInfo/>");
    auto children = d->GetChildNodes();
    const bool isLabel[] = {false, true, false, false, true};
    ASSERT_EQ(children->GetCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bool(TryQuery<IXMLPrintLabelInfoType>(children->Get(i))), isLabel[i]);
        EXPECT_TRUE(TryQuery<IXMLNode>(children->Get(i)));
    }
    EXPECT_EQ(d->GetPrintLabelInfo()->GetItemCount(), 2);
}

// Every field registers for its own children: each FieldFontStyle, read or
// created on demand, answers the font style interface and nothing else.
TEST(Registrations, FontStyleOfEveryField)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<PrintLabelInfo><LabelField><FieldFontStyle><bold>1</bold></FieldFontStyle></LabelField>"
                            "<LabelField><FieldFontStyle><bold>0</bold></FieldFontStyle></LabelField>"
                            "<LabelField/></PrintLabelInfo>");
    auto fields = d->GetPrintLabelInfo()->GetItem(0)->GetLabelField();
    EXPECT_EQ(fields->GetItem(0)->GetFieldFontStyle()->GetBold(), 1);
    EXPECT_EQ(fields->GetItem(1)->GetFieldFontStyle()->GetBold(), 0);
    auto created = fields->GetItem(2)->GetFieldFontStyle();
    ASSERT_TRUE(created);

    auto style = fields->GetItem(0)->GetFieldFontStyle();
    EXPECT_FAILS_WITH(EIntfCastError, kNotSupported, IntfCast<IXMLLabelFieldType>(style));
    auto asNode = IntfCast<IXMLNode>(style);
    EXPECT_EQ(asNode.get(), static_cast<IXMLNode*>(style.get()));
    EXPECT_EQ(IntfCast<IXMLFieldFontStyleType>(asNode).get(), style.get());
    EXPECT_EQ(IntfCast<IXMLLabelDetailType>(IntfCast<IXMLNode>(d)).get(), d.get());
}

// The loader hands back the only reference beyond the tree's own.
TEST(Lifetime, LoaderKeepsNothing)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<NoOfLabels>1</NoOfLabels>");
    auto* node = dynamic_cast<TXMLNode*>(d.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->RefCount(), 2);
    TXMLDocument* doc = node->Document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->RefCount(), 1);
}

// Releasing labels, fields and collections leaves the document loaded while
// the LabelDetail reference is held; releasing that reference releases it,
// and objects still held then answer with an error instead of crashing.
TEST(Lifetime, LabelDetailHoldsTheDocument)
{
    DescriptionFiles files;
    IntfPtr<IXMLLabelFieldTypeList> fields;
    IntfPtr<IXMLLabelFieldType> field;
    IntfPtr<IXMLPrintLabelInfoTypeList> labels;
    {
        auto d = files.LoadBody("<PrintLabelInfo><LabelField><FieldLeft>5</FieldLeft></LabelField></PrintLabelInfo>");
        for (int k = 0; k < 3; ++k) {
            auto l = d->GetPrintLabelInfo();
            auto f = l->GetItem(0)->GetLabelField()->GetItem(0);
            EXPECT_EQ(f->GetFieldLeft(), 5);
        }
        labels = d->GetPrintLabelInfo();
        fields = labels->GetItem(0)->GetLabelField();
        field = fields->GetItem(0);
        EXPECT_EQ(field->GetFieldLeft(), 5);
    }
    EXPECT_THROW(field->GetFieldLeft(), EXMLDocError);
    EXPECT_THROW(fields->GetItemCount(), EXMLDocError);
    EXPECT_THROW(labels->GetItem(0), EXMLDocError);
}
