// The value accessors of LabelDetail, LabelField and FieldFontStyle.
#include "BindingTestSupport.h"

#include <climits>
#include <functional>

namespace {

// One integer property: where it lives and its two accessors.
struct IntProperty {
    const char* element;
    int parent;  // 0: LabelDetail, 1: LabelField, 2: FieldFontStyle
    std::function<int32_t(IXMLNode*)> get;
    std::function<void(IXMLNode*, int32_t)> set;
};

template <class I, class Get, class Set>
IntProperty Prop(const char* element, int parent, Get g, Set s)
{
    return {element, parent, [g](IXMLNode* n) { return (IntfCast<I>(n).get()->*g)(); },
            [s](IXMLNode* n, int32_t v) { (IntfCast<I>(n).get()->*s)(v); }};
}

using D = IXMLLabelDetailType;
using F = IXMLLabelFieldType;
using S = IXMLFieldFontStyleType;

const IntProperty kIntProperties[] = {
    Prop<D>("NoOfLabels", 0, &D::GetNoOfLabels, &D::SetNoOfLabels),
    Prop<D>("NoOfCopies", 0, &D::GetNoOfCopies, &D::SetNoOfCopies),
    Prop<D>("PrinterIndex", 0, &D::GetPrinterIndex, &D::SetPrinterIndex),
    Prop<D>("PrinterDest", 0, &D::GetPrinterDest, &D::SetPrinterDest),
    Prop<D>("LabelFormat", 0, &D::GetLabelFormat, &D::SetLabelFormat),
    Prop<D>("LabelHeight", 0, &D::GetLabelHeight, &D::SetLabelHeight),
    Prop<D>("LabelWidth", 0, &D::GetLabelWidth, &D::SetLabelWidth),
    Prop<F>("FieldLeft", 1, &F::GetFieldLeft, &F::SetFieldLeft),
    Prop<F>("FieldTop", 1, &F::GetFieldTop, &F::SetFieldTop),
    Prop<F>("FieldFontSize", 1, &F::GetFieldFontSize, &F::SetFieldFontSize),
    Prop<F>("FieldAutoSize", 1, &F::GetFieldAutoSize, &F::SetFieldAutoSize),
    Prop<F>("FieldHeight", 1, &F::GetFieldHeight, &F::SetFieldHeight),
    Prop<F>("FieldWidth", 1, &F::GetFieldWidth, &F::SetFieldWidth),
    Prop<S>("bold", 2, &S::GetBold, &S::SetBold),
    Prop<S>("italic", 2, &S::GetItalic, &S::SetItalic),
    Prop<S>("underline", 2, &S::GetUnderline, &S::SetUnderline),
};

const char* kParentTags[] = {"LabelDetail", "LabelField", "FieldFontStyle"};

// A description whose parent of kind `parent` holds inner, with a filler
// child before it; returns that parent's node.
struct Nest {
    IntfPtr<IXMLLabelDetailType> detail;
    IntfPtr<IXMLNode> node;
};

Nest NestIn(DescriptionFiles& files, int parent, const std::string& inner)
{
    Nest n;
    const std::string filler = "<Filler>1</Filler>";
    switch (parent) {
    case 0:
        n.detail = files.LoadBody(filler + inner);
        n.node = IntfCast<IXMLNode>(n.detail);
        break;
    case 1:
        n.detail = files.LoadBody("<PrintLabelInfo><LabelField>" + filler + inner + "</LabelField></PrintLabelInfo>");
        n.node = IntfCast<IXMLNode>(n.detail->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0));
        break;
    default:
        n.detail = files.LoadBody("<PrintLabelInfo><LabelField><FieldFontStyle>" + filler + inner
                                  + "</FieldFontStyle></LabelField></PrintLabelInfo>");
        n.node = IntfCast<IXMLNode>(
            n.detail->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0)->GetFieldFontStyle());
        break;
    }
    return n;
}

std::string Element(const char* name, const std::string& content)
{
    return std::string("<") + name + ">" + content + "</" + name + ">";
}

} // namespace

// Every integer accessor reads and writes the element of its exact name:
// a present value reads, each extreme survives a set and a get, and a set
// writes plain decimal text.
TEST(IntegerAccessors, EachReadsAndWritesItsElement)
{
    DescriptionFiles files;
    for (const IntProperty& p : kIntProperties) {
        SCOPED_TRACE(p.element);
        auto n = NestIn(files, p.parent, Element(p.element, "42"));
        EXPECT_EQ(p.get(n.node.get()), 42);
        for (int32_t v : {INT32_MIN, -7, 0, INT32_MAX}) {
            p.set(n.node.get(), v);
            EXPECT_EQ(p.get(n.node.get()), v);
        }
        p.set(n.node.get(), -7);
        EXPECT_NE(XmlOf(n.node).find(Element(p.element, "-7")), std::string::npos) << XmlOf(n.node);
        EXPECT_EQ(n.node->GetChildNodes()->GetCount(), 2);
    }
}

// An absent element is created empty as the parent's last child; the read
// fails as for an empty element, a second read finds the same element and
// fails alike; a set of an absent element appends it with the text.
TEST(IntegerAccessors, AbsentElement)
{
    DescriptionFiles files;
    for (const IntProperty& p : kIntProperties) {
        SCOPED_TRACE(p.element);
        const std::string close = std::string("</") + kParentTags[p.parent] + ">";
        auto n = NestIn(files, p.parent, "");
        EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, p.get(n.node.get()));
        EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, p.get(n.node.get()));
        EXPECT_EQ(n.node->GetChildNodes()->GetCount(), 2);
        EXPECT_NE(XmlOf(n.node).find(Element(p.element, "") + close), std::string::npos) << XmlOf(n.node);

        auto m = NestIn(files, p.parent, "");
        p.set(m.node.get(), 0);
        EXPECT_NE(XmlOf(m.node).find(Element(p.element, "0") + close), std::string::npos) << XmlOf(m.node);
    }
}

struct ContentCase {
    const char* content;
    int32_t value;
    const char* failure;  // nullptr: reads as value
};

// What each kind of content of an integer element reads as.
TEST(IntegerAccessors, ContentTable)
{
    const ContentCase cases[] = {
        {"3", 3, nullptr},
        {"-1", -1, nullptr},
        {"2147483647", INT32_MAX, nullptr},
        {"-2147483648", INT32_MIN, nullptr},
        {"2147483648", 0, kOverflow},
        {"0x1A", 26, nullptr},
        {"X1A", 26, nullptr},
        {"$1A", 26, nullptr},
        {"0xFFFFFFFF", -1, nullptr},
        {"True", 1, nullptr},
        {"false", 0, nullptr},
        {"abc", 0, kStrBoolean},
        {"", 0, kNullInteger},
        {"  \r\n\t ", 0, kNullInteger},
        {"\n  5\n", 5, nullptr},
        {"\r\n\t-5\r\n", -5, nullptr},
        {"\n  True\n", 1, nullptr},
        {"&#13;&#10;7&#10;", 7, nullptr},
        {"&#32;", 0, kNullInteger},
        {"<![CDATA[3]]>", 0, kNotSingleText},
        {"3<!--three-->", 0, kNotSingleText},
        {"<!--three-->", 0, kNotSingleText},
        {"<n>3</n>", 0, kNotSingleText},
    };
    DescriptionFiles files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto d = files.LoadBody(Element("NoOfCopies", c.content));
        if (!c.failure) {
            EXPECT_EQ(d->GetNoOfCopies(), c.value);
            EXPECT_EQ(d->GetNoOfCopies(), c.value);
            continue;
        }
        if (c.failure == kNullInteger || c.failure == kStrBoolean)
            EXPECT_FAILS_WITH(EVariantTypeCastError, c.failure, d->GetNoOfCopies());
        else if (c.failure == kOverflow)
            EXPECT_FAILS_WITH(EVariantOverflowError, c.failure, d->GetNoOfCopies());
        else
            EXPECT_FAILS_WITH(EXMLDocError, c.failure, d->GetNoOfCopies());
    }
}

// The first of two elements of one name is read and written; the second is
// never seen. A name differing in case is another element.
TEST(IntegerAccessors, FirstMatchExactName)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<noOfCopies>9</noOfCopies><NoOfCopies>3</NoOfCopies><NoOfCopies>4</NoOfCopies>");
    EXPECT_EQ(d->GetNoOfCopies(), 3);
    d->SetNoOfCopies(5);
    EXPECT_EQ(XmlOf(d), "<LabelDetail><noOfCopies>9</noOfCopies><NoOfCopies>5</NoOfCopies><NoOfCopies>4</NoOfCopies></LabelDetail>");

    auto e = files.LoadBody("<noOfLabels>2</noOfLabels>");
    EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, e->GetNoOfLabels());
    EXPECT_EQ(XmlOf(e), "<LabelDetail><noOfLabels>2</noOfLabels><NoOfLabels></NoOfLabels></LabelDetail>");
}

// A set on an element with other content fails and leaves it as it was.
TEST(IntegerAccessors, SetOnOtherContentFails)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<LabelWidth><x>1</x></LabelWidth>");
    EXPECT_FAILS_WITH(EXMLDocError, kNotSingleText, d->SetLabelWidth(3));
    EXPECT_EQ(XmlOf(d), "<LabelDetail><LabelWidth><x>1</x></LabelWidth></LabelDetail>");
}

// Text accessors hand texts on unchanged, in both directions.
TEST(TextAccessors, ReadAndWrite)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<PrintLabelInfo><LabelField><FieldValue>first</FieldValue><FieldValue>second</FieldValue>"
                            "<FieldLeft>1</FieldLeft></LabelField>"
                            "<LabelField><FieldValue/><FieldCode>  C &lt;1&gt; </FieldCode></LabelField></PrintLabelInfo>");
    auto fields = d->GetPrintLabelInfo()->GetItem(0)->GetLabelField();
    auto f0 = fields->GetItem(0);
    EXPECT_EQ(f0->GetFieldValue(), u"first");
    f0->SetFieldValue(u"  \u00C6 blanks kept  ");
    EXPECT_EQ(f0->GetFieldValue(), u"  \u00C6 blanks kept  ");
    EXPECT_NE(XmlOf(f0).find("<FieldValue>second</FieldValue>"), std::string::npos);

    // Absent FieldCode: empty text, and an empty FieldCode as the last child.
    EXPECT_EQ(f0->GetFieldCode(), u"");
    EXPECT_EQ(XmlOf(f0).substr(XmlOf(f0).size() - 36), "<FieldCode></FieldCode></LabelField>");

    auto f1 = fields->GetItem(1);
    EXPECT_EQ(f1->GetFieldValue(), u"");
    EXPECT_EQ(f1->GetFieldCode(), u"  C <1> ");
    f1->SetFieldCode(u"");
    EXPECT_EQ(f1->GetFieldCode(), u"");

    auto f2 = fields->Add();
    f2->SetFieldCode(u"X");
    EXPECT_EQ(XmlOf(f2), "<LabelField><FieldCode>X</FieldCode></LabelField>");
}

// A text element with anything but one text node fails, also on a set.
TEST(TextAccessors, OtherContentFails)
{
    DescriptionFiles files;
    for (const char* content : {"<![CDATA[x]]>", "x<!--c-->", "<b>x</b>"}) {
        SCOPED_TRACE(content);
        auto d = files.LoadBody("<PrintLabelInfo><LabelField>" + Element("FieldValue", content) + "</LabelField></PrintLabelInfo>");
        auto f = d->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0);
        EXPECT_FAILS_WITH(EXMLDocError, kNotSingleText, f->GetFieldValue());
        EXPECT_FAILS_WITH(EXMLDocError, kNotSingleText, f->SetFieldValue(u"y"));
        EXPECT_NE(XmlOf(f).find(Element("FieldValue", content)), std::string::npos);
    }
}

// GetFieldFontStyle finds the first FieldFontStyle, or creates exactly one;
// the style flags of a created one fail as absent elements; a flag written
// in another case is not found.
TEST(FontStyle, LookupAndCreation)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<PrintLabelInfo><LabelField><FieldLeft>1</FieldLeft></LabelField>"
                            "<LabelField><FieldFontStyle><Bold>1</Bold><bold>True</bold></FieldFontStyle></LabelField>"
                            "</PrintLabelInfo>");
    auto fields = d->GetPrintLabelInfo()->GetItem(0)->GetLabelField();
    auto f0 = fields->GetItem(0);
    auto s1 = f0->GetFieldFontStyle();
    auto s2 = f0->GetFieldFontStyle();
    EXPECT_EQ(s1.get(), s2.get());
    EXPECT_EQ(XmlOf(f0), "<LabelField><FieldLeft>1</FieldLeft><FieldFontStyle/></LabelField>");
    EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, f0->GetFieldFontStyle()->GetUnderline());

    auto s = fields->GetItem(1)->GetFieldFontStyle();
    EXPECT_EQ(s->GetBold(), 1);
    EXPECT_EQ(s->GetChildNodes()->GetCount(), 2);

    auto e = files.LoadBody("<PrintLabelInfo><LabelField><FieldFontStyle><Bold>1</Bold></FieldFontStyle></LabelField></PrintLabelInfo>");
    auto es = e->GetPrintLabelInfo()->GetItem(0)->GetLabelField()->GetItem(0)->GetFieldFontStyle();
    EXPECT_FAILS_WITH(EVariantTypeCastError, kNullInteger, es->GetBold());
    EXPECT_EQ(XmlOf(es), "<FieldFontStyle><Bold>1</Bold><bold></bold></FieldFontStyle>");
}

// A failed read keeps what it added; it changes nothing that was read before.
TEST(IntegerAccessors, FailedReadKeepsAdditions)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<NoOfLabels>2</NoOfLabels><PrintLabelInfo/>");
    EXPECT_THROW(d->GetLabelHeight(), EVariantTypeCastError);
    EXPECT_EQ(d->GetNoOfLabels(), 2);
    EXPECT_EQ(XmlOf(d), "<LabelDetail><NoOfLabels>2</NoOfLabels><PrintLabelInfo/><LabelHeight></LabelHeight></LabelDetail>");
}
