// The PrintLabelInfo and LabelField collections.
#include "BindingTestSupport.h"

namespace {

// The names of the nodes of a child list, in document order, separated by blanks.
std::string ChildNames(const IntfPtr<IXMLNodeList>& list)
{
    std::string out;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (!out.empty()) out += ' ';
        out += WideToAnsi(list->Get(i)->GetNodeName());
    }
    return out;
}

// The Tag text of every label, in item order, as "a b c".
std::string LabelTags(const IntfPtr<IXMLPrintLabelInfoTypeList>& labels)
{
    std::string out;
    for (int i = 0; i < labels->GetItemCount(); ++i) {
        if (!out.empty()) out += ' ';
        auto tag = labels->GetItem(i)->GetChildNodes()->FindNode(u"Tag");
        out += tag ? WideToAnsi(tag->GetText()) : "-";
    }
    return out;
}

const char* kMixed =
    "<PrintLabelInfo><Tag>a</Tag></PrintLabelInfo><NoOfLabels>3</NoOfLabels>"
    "<PrintLabelInfo><Tag>b</Tag></PrintLabelInfo><printlabelinfo/><PrintLabelInfoX/><!--c-->"
    "<LabelWidth>5</LabelWidth><PrintLabelInfo><Tag>c</Tag></PrintLabelInfo>";

} // namespace

// Items are exactly the direct children named PrintLabelInfo, in document
// order, wherever they stand among the other children.
TEST(Collections, MembershipAndOrder)
{
    DescriptionFiles files;
    auto d = files.LoadBody(kMixed);
    auto labels = d->GetPrintLabelInfo();
    EXPECT_EQ(labels->GetItemCount(), 3);
    EXPECT_EQ(LabelTags(labels), "a b c");
    EXPECT_EQ(labels->GetItem(1).get(), labels->GetItem(1).get());
    EXPECT_EQ(IntfCast<IXMLNode>(labels->GetItem(2)).get(), labels->GetNode(2).get());

    // Reading absent value elements adds children but no items.
    EXPECT_THROW(d->GetPrinterDest(), EVariantTypeCastError);
    EXPECT_THROW(d->GetLabelHeight(), EVariantTypeCastError);
    EXPECT_EQ(labels->GetItemCount(), 3);
    EXPECT_EQ(LabelTags(labels), "a b c");

    // A LabelField below another element is no field of the label.
    auto e = files.LoadBody("<PrintLabelInfo><LabelField/><!--between--><Group><LabelField/></Group>"
                            "<LabelField><FieldLeft>2</FieldLeft></LabelField></PrintLabelInfo>");
    auto fields = e->GetPrintLabelInfo()->GetItem(0)->GetLabelField();
    EXPECT_EQ(fields->GetItemCount(), 2);
    EXPECT_EQ(fields->GetItem(1)->GetFieldLeft(), 2);
}

// An index outside 0..count-1 fails with the index in the message.
TEST(Collections, IndexOutOfBounds)
{
    DescriptionFiles files;
    auto empty = files.LoadBody("<NoOfLabels>1</NoOfLabels>");
    EXPECT_EQ(empty->GetPrintLabelInfo()->GetItemCount(), 0);
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (0)", empty->GetPrintLabelInfo()->GetItem(0));

    auto d = files.LoadBody(kMixed);
    auto labels = d->GetPrintLabelInfo();
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (-1)", labels->GetItem(-1));
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (3)", labels->GetItem(3));
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (3)", labels->GetNode(3));
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (-5)", labels->Delete(-5));
    auto fields = labels->GetItem(0)->GetLabelField();
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (0)", fields->GetItem(0));
}

// The collection getters hand out one and the same object at every call.
TEST(Collections, SameCollectionObject)
{
    DescriptionFiles files;
    for (const char* body : {"", "<PrintLabelInfo/>"}) {
        auto d = files.LoadBody(body);
        EXPECT_EQ(d->GetPrintLabelInfo().get(), d->GetPrintLabelInfo().get());
    }
    auto d = files.LoadBody("<PrintLabelInfo/>");
    auto label = d->GetPrintLabelInfo()->GetItem(0);
    EXPECT_EQ(label->GetLabelField().get(), label->GetLabelField().get());
    // The collection answers the node operations for its parent element.
    auto labels = d->GetPrintLabelInfo();
    EXPECT_EQ(labels->GetNodeName(), u"LabelDetail");
    EXPECT_EQ(labels->GetChildNodes().get(), d->GetChildNodes().get());
    EXPECT_TRUE(TryQuery<IXMLNodeCollection>(labels));
    EXPECT_FALSE(TryQuery<IXMLLabelDetailType>(labels));
}

// Add appends an empty item as the parent's last child node.
TEST(Collections, Add)
{
    DescriptionFiles files;
    auto d = files.LoadBody("<PrintLabelInfo/><LabelWidth>5</LabelWidth>");
    auto label = d->GetPrintLabelInfo()->GetItem(0);
    auto fields = label->GetLabelField();
    EXPECT_EQ(fields->GetItemCount(), 0);
    auto added = fields->Add();
    EXPECT_EQ(fields->GetItemCount(), 1);
    EXPECT_EQ(fields->GetItem(0).get(), added.get());
    EXPECT_EQ(XmlOf(added), "<LabelField/>");
    EXPECT_TRUE(TryQuery<IXMLLabelFieldType>(added));

    auto labels = d->GetPrintLabelInfo();
    auto last = labels->Add();
    EXPECT_EQ(ChildNames(d->GetChildNodes()), "PrintLabelInfo LabelWidth PrintLabelInfo");
    EXPECT_EQ(labels->GetItem(1).get(), last.get());
    EXPECT_EQ(labels->GetItemCount(), 2);
}

// Insert takes a position among all child nodes of the parent; the new item
// takes its place among the items by its document position.
TEST(Collections, Insert)
{
    DescriptionFiles files;
    auto d = files.LoadBody(kMixed);
    auto labels = d->GetPrintLabelInfo();
    auto children = d->GetChildNodes();
    const std::string before = ChildNames(children);
    ASSERT_EQ(children->GetCount(), 8);

    labels->Insert(0)->AddChild(u"Tag")->SetText(u"first");
    EXPECT_EQ(ChildNames(children), "PrintLabelInfo " + before);
    EXPECT_EQ(LabelTags(labels), "first a b c");

    // Position 2 now holds NoOfLabels, which stands between a and b: the new
    // label goes before it and becomes the item between them.
    labels->Insert(2)->AddChild(u"Tag")->SetText(u"mid");
    EXPECT_EQ(LabelTags(labels), "first a mid b c");
    EXPECT_EQ(WideToAnsi(children->Get(3)->GetNodeName()), "NoOfLabels");

    labels->Insert(-1)->AddChild(u"Tag")->SetText(u"end1");
    labels->Insert(children->GetCount())->AddChild(u"Tag")->SetText(u"end2");
    EXPECT_EQ(LabelTags(labels), "first a mid b c end1 end2");

    const std::string now = ChildNames(children);
    const int count = children->GetCount();
    EXPECT_FAILS_WITH(EListError, ("List index out of bounds (" + std::to_string(count + 1) + ")").c_str(),
                      labels->Insert(count + 1));
    EXPECT_FAILS_WITH(EListError, "List index out of bounds (-2)", labels->Insert(-2));
    EXPECT_EQ(ChildNames(children), now);
    EXPECT_EQ(labels->GetItemCount(), 7);
}

// Removals take items out of the parent; the other children stay.
TEST(Collections, Removal)
{
    DescriptionFiles files;
    auto d = files.LoadBody(kMixed);
    auto labels = d->GetPrintLabelInfo();
    IntfPtr<IXMLNode> b = labels->GetNode(1);
    labels->Delete(0);
    EXPECT_EQ(LabelTags(labels), "b c");
    EXPECT_EQ(labels->Remove(b.get()), 0);
    EXPECT_EQ(LabelTags(labels), "c");
    // A child that is no item is taken out too, and reported as no item.
    EXPECT_EQ(labels->Remove(d->GetChildNodes()->FindNode(u"LabelWidth").get()), -1);
    EXPECT_EQ(labels->Remove(b.get()), -1);
    labels->Clear();
    EXPECT_EQ(labels->GetItemCount(), 0);
    EXPECT_EQ(ChildNames(d->GetChildNodes()), "NoOfLabels printlabelinfo PrintLabelInfoX #comment");
    EXPECT_EQ(d->GetNoOfLabels(), 3);
}
