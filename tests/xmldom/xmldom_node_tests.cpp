// Nodes: lookup by name, values and texts, registrations, lifetimes.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "FailsWith.h"
#include "TempDir.h"
#include "XMLDoc.h"

namespace {

int gLiveProbes = 0;

struct IProbe : virtual IXMLNode {
    static constexpr TGUID IID = MakeGUID("{5B0F6C62-3A0E-4C55-9C1E-6E3F7B2A1D01}");
    virtual int Tag() = 0;
};

// A node class that counts its live objects.
class TProbe : public TXMLNode, public virtual IProbe {
public:
    explicit TProbe(const TXMLNodeInit& init) : TXMLNode(init) { ++gLiveProbes; }
    ~TProbe() override { --gLiveProbes; }
    bool QueryInterface(const TGUID& iid, void** obj) override
    {
        *obj = nullptr;
        return QueryOwn<IProbe>(this, iid, obj) || TXMLNode::QueryInterface(iid, obj);
    }
    int Tag() override { return 1; }
};

// A document element class that wraps its "item" children (any namespace)
// and its "urn:k" "kept" children in TProbe.
class TProbeRoot : public TProbe {
public:
    using TProbe::TProbe;
    void AfterConstruction() override
    {
        RegisterChildNode(u"item", NodeClassOf<TProbe>());
        RegisterChildNode(u"kept", NodeClassOf<TProbe>(), u"urn:k");
        TProbe::AfterConstruction();
    }
    int Tag() override { return 2; }
    void RegisterLate(const WideString& tag) { RegisterChildNode(tag, NodeClassOf<TProbe>()); }
};

struct Loaded {
    IntfPtr<IXMLDocument> doc;
    IntfPtr<IXMLNode> root;
};

Loaded Load(const TempDir& dir, const std::string& xml, bool bindProbe = false)
{
    Loaded l;
    l.doc = LoadXMLDocument(dir.Write("doc.xml", xml));
    l.root = bindProbe ? l.doc->GetDocBinding(u"r", NodeClassOf<TProbeRoot>()) : l.doc->GetDocumentElement();
    if (!l.root) throw std::runtime_error("the document has no document element");
    return l;
}

// The child element named name. A missing child fails the test that asks,
// by an exception, instead of crashing the whole test program.
template <class List>
IntfPtr<IXMLNode> Child(const List& list, std::u16string_view name)
{
    IntfPtr<IXMLNode> n = list->FindNode(name);
    if (!n) throw std::runtime_error("no child named " + WideToAnsi(WideString(name)));
    return n;
}

// A long list of children, so that lookups go through the name index.
std::string ManyChildren(int n, const std::string& tail)
{
    std::string xml = "<r>";
    for (int i = 0; i < n; ++i) xml += "<x>" + std::to_string(i) + "</x>";
    return xml + tail + "</r>";
}

} // namespace

// The first element in document order whose qualified or local name matches
// is found; text and comments never are.
TEST(Lookup, FirstMatchByQualifiedOrLocalName)
{
    TempDir dir;
    for (int n : {0, 40}) {
        SCOPED_TRACE(n);
        std::string xml = ManyChildren(n, "<!--v--><v>1</v><p:v xmlns:p=\"urn:p\">2</p:v><v>3</v><q:w xmlns:q=\"urn:q\">4</q:w>");
        auto l = Load(dir, xml);
        auto list = l.root->GetChildNodes();
        EXPECT_EQ(Child(list, u"v")->GetText(), u"1");
        EXPECT_EQ(Child(list, u"p:v")->GetText(), u"2");
        EXPECT_EQ(Child(list, u"w")->GetText(), u"4");
        EXPECT_EQ(Child(list, u"q:w")->GetText(), u"4");
        EXPECT_FALSE(list->FindNode(u"V"));
        EXPECT_FALSE(list->FindNode(u"#comment"));
        EXPECT_EQ(list->GetNode(Variant(u"v")).get(), list->FindNode(u"v").get());
        EXPECT_EQ(list->GetNode(Variant(int32_t{n})).get(), list->Get(n).get());
    }
}

// In a parent with a namespace only children of that namespace qualify,
// the namespace compared without regard to case.
TEST(Lookup, NamespaceRule)
{
    TempDir dir;
    for (int n : {0, 40}) {
        SCOPED_TRACE(n);
        std::string xml = "<r xmlns=\"urn:A\">";
        for (int i = 0; i < n; ++i) xml += "<x/>";
        xml += "<v xmlns=\"\">no-ns</v><o:v xmlns:o=\"urn:other\">other</o:v><u:v xmlns:u=\"URN:a\">same</u:v></r>";
        auto l = Load(dir, xml);
        EXPECT_EQ(Child(l.root->GetChildNodes(), u"v")->GetText(), u"same");
    }
}

// An absent child is created empty at the end, with the parent's prefix and
// namespace, and found by the next lookup; the file does not change.
TEST(Lookup, AbsentChildIsCreatedAtTheEnd)
{
    TempDir dir;
    for (int n : {1, 40}) {
        SCOPED_TRACE(n);
        auto l = Load(dir, ManyChildren(n, ""));
        auto list = l.root->GetChildNodes();
        auto created = list->GetNamed(u"New");
        EXPECT_EQ(list->GetCount(), n + 1);
        EXPECT_EQ(list->Get(n).get(), created.get());
        EXPECT_EQ(list->GetNamed(u"New").get(), created.get());
        EXPECT_FALSE(created->GetHasChildNodes());
    }
    auto p = Load(dir, "<a:r xmlns:a=\"urn:a\"><a:x/></a:r>");
    auto created = p.root->GetChildNodes()->GetNamed(u"New");
    EXPECT_EQ(created->GetNodeName(), u"a:New");
    EXPECT_EQ(created->GetNamespaceURI(), u"urn:a");
    EXPECT_EQ(p.root->GetXML(), u"<a:r xmlns:a=\"urn:a\"><a:x/><a:New/></a:r>");

    // Without doNodeAutoCreate nothing is created.
    auto q = Load(dir, "<r/>");
    q.doc->SetOptions(q.doc->GetOptions() & ~doNodeAutoCreate);
    EXPECT_FALSE(q.root->GetChildNodes()->GetNamed(u"New"));
    EXPECT_EQ(q.root->GetChildNodes()->GetCount(), 0);
}

// The name index follows insertions at the front and in the middle, so the
// first match in document order still wins.
TEST(Lookup, IndexFollowsInsertions)
{
    TempDir dir;
    auto l = Load(dir, ManyChildren(40, "<v>old</v>"));
    auto list = l.root->GetChildNodes();
    EXPECT_EQ(Child(list, u"v")->GetText(), u"old");
    l.root->AddChild(u"v", 0)->SetText(u"front");
    EXPECT_EQ(Child(list, u"v")->GetText(), u"front");
    EXPECT_EQ(Child(list, u"x")->GetText(), u"0");
    l.root->AddChild(u"w", 20)->SetText(u"mid");
    l.root->AddChild(u"w", -1)->SetText(u"end");
    EXPECT_EQ(Child(list, u"w")->GetText(), u"mid");
    EXPECT_EQ(list->IndexOf(list->FindNode(u"w").get()), 20);
    EXPECT_THROW(l.root->AddChild(u"w", list->GetCount() + 1), EListError);
    EXPECT_THROW(l.root->AddChild(u"w", -2), EListError);
    // Only elements take child elements.
    auto text = Child(list, u"v")->GetChildNodes()->Get(0);
    EXPECT_THROW(text->AddChild(u"w"), EXMLDocError);
    EXPECT_THROW(text->GetChildNodes()->GetNamed(u"w"), EXMLDocError);
}

// Reading an element's value: empty gives null and gains an empty text node;
// one text node gives its text; anything else fails and changes nothing.
TEST(Values, ReadingAnElement)
{
    TempDir dir;
    auto l = Load(dir, "<r><e/><t>7</t><c><!--x-->7</c><k><a/></k><d><![CDATA[7]]></d><p><?pi x?></p></r>");
    auto list = l.root->GetChildNodes();
    auto e = Child(list, u"e");
    auto eChildren = e->GetChildNodes();
    EXPECT_TRUE(e->GetNodeValue().IsNull());
    EXPECT_EQ(eChildren->GetCount(), 1);
    EXPECT_EQ(eChildren->Get(0)->GetNodeType(), TNodeType::ntText);
    EXPECT_EQ(e->GetText(), u"");
    EXPECT_EQ(eChildren->GetCount(), 1);

    EXPECT_EQ(Child(list, u"t")->GetNodeValue(), Variant(u"7"));
    for (const char16_t* name : {u"c", u"k", u"d", u"p"}) {
        SCOPED_TRACE(WideToAnsi(name));
        auto n = Child(list, name);
        const WideString before = n->GetXML();
        EXPECT_FAILS_WITH(EXMLDocError, "Element does not contain a single text node", n->GetNodeValue());
        EXPECT_THROW(n->GetText(), EXMLDocError);
        EXPECT_THROW(n->SetNodeValue(Variant(int32_t{1})), EXMLDocError);
        EXPECT_EQ(n->GetXML(), before);
    }
}

// Writing a value: integers as plain decimal text; an empty element gains
// the text; the text node's content is replaced.
TEST(Values, WritingAnElement)
{
    TempDir dir;
    auto l = Load(dir, "<r><e/><t>old</t></r>");
    auto list = l.root->GetChildNodes();
    Child(list, u"e")->SetNodeValue(Variant(int32_t{-7}));
    EXPECT_EQ(Child(list, u"e")->GetXML(), u"<e>-7</e>");
    Child(list, u"t")->SetNodeValue(Variant(u"  a <b> & c  "));
    EXPECT_EQ(Child(list, u"t")->GetText(), u"  a <b> & c  ");
    Child(list, u"t")->SetText(u"");
    EXPECT_TRUE(Child(list, u"t")->GetNodeValue().IsNull());
    EXPECT_TRUE(l.doc->GetModified());
}

// One object per node: the same child gives the same object, and a text
// node created by a read joins a list that was already built.
TEST(Nodes, OneObjectPerNode)
{
    TempDir dir;
    auto l = Load(dir, "<r><a>1</a><b/></r>");
    auto list = l.root->GetChildNodes();
    EXPECT_EQ(list.get(), l.root->GetChildNodes().get());
    EXPECT_EQ(list->Get(0).get(), list->FindNode(u"a").get());
    EXPECT_EQ(list->Get(0)->GetParentNode().get(), l.root.get());
    EXPECT_EQ(l.root->GetParentNode()->GetNodeType(), TNodeType::ntDocument);
    EXPECT_EQ(l.root->GetOwnerDocument().get(), l.doc.get());
    EXPECT_EQ(list->Get(0)->GetNodeName(), u"a");
    EXPECT_EQ(list->Get(0)->GetChildNodes()->Get(0)->GetNodeName(), u"#text");
    EXPECT_THROW(list->Get(2), EListError);
    EXPECT_THROW(list->Get(-1), EListError);
}

// A child gets its object when it is handed out, not when its siblings are
// listed; the direct value reads find, read and create children without
// making objects, by the same lookup rule, in short and in long lists.
TEST(Nodes, WrappedOnlyWhenHandedOut)
{
    TempDir dir;
    for (int n : {0, 40}) {
        SCOPED_TRACE(n);
        auto l = Load(dir, ManyChildren(n, "<p:v xmlns:p=\"urn:p\">2</p:v><w/><v>3</v>"));
        auto* root = dynamic_cast<TXMLNode*>(l.root.get());
        ASSERT_NE(root, nullptr);
        const int32_t objects = LiveNodeObjects();
        EXPECT_EQ(root->ChildText(u"v"), u"2");
        EXPECT_EQ(root->ChildNodeValue(u"p:v"), Variant(u"2"));
        EXPECT_TRUE(root->ChildNodeValue(u"w").IsNull());
        EXPECT_EQ(root->ChildText(u"absent"), u"");
        EXPECT_TRUE(l.doc->GetModified());
        EXPECT_EQ(LiveNodeObjects(), objects);

        auto list = l.root->GetChildNodes();
        ASSERT_EQ(list->GetCount(), n + 4);
        EXPECT_EQ(LiveNodeObjects(), objects);
        auto absent = list->Get(n + 3);
        EXPECT_EQ(absent->GetNodeName(), u"absent");
        EXPECT_EQ(LiveNodeObjects(), objects + 1);
        EXPECT_EQ(list->FindNode(u"absent").get(), absent.get());
        EXPECT_EQ(list->IndexOf(absent.get()), n + 3);
        EXPECT_EQ(Child(list, u"w")->GetChildNodes()->GetCount(), 1);
        EXPECT_EQ(root->ChildText(u"w"), u"");
        EXPECT_EQ(LiveNodeObjects(), objects + 2);

        l.doc->SetOptions(0);
        try {
            root->ChildText(u"none");
            ADD_FAILURE();
        } catch (const EXMLDocError& err) {
            EXPECT_STREQ(err.what(), "Node \"none\" not found");
        }
        EXPECT_EQ(list->GetCount(), n + 4);
    }
}

// A list that outlives its document hands out, for children it never
// handed out before, objects that have lost their node like the rest.
TEST(Lifetime, ListOutlivesItsDocument)
{
    TempDir dir;
    const int32_t before = LiveNodeObjects();
    const int32_t documentsBefore = LiveDocuments();
    {
        IntfPtr<IXMLNode> a;
        IntfPtr<IXMLNodeList> list;
        {
            auto l = Load(dir, "<r><a><b>1</b><c/></a></r>");
            a = Child(l.root->GetChildNodes(), u"a");
            list = a->GetChildNodes();
        }
        EXPECT_EQ(LiveDocuments(), documentsBefore);
        EXPECT_THROW(a->GetNodeName(), EXMLDocError);
        ASSERT_EQ(list->GetCount(), 2);
        EXPECT_THROW(list->Get(1)->GetNodeName(), EXMLDocError);
        EXPECT_EQ(list->Get(1).get(), list->Get(1).get());
    }
    EXPECT_EQ(LiveNodeObjects(), before);
}

// Walking ChildNodes from the document node down visits every node once and
// ends, the document type's declarations included, though an entity's text
// refers back to declarations; afterwards no node object stays alive.
TEST(Nodes, ChildListsFormATree)
{
    TempDir dir;
    const int32_t nodesBefore = LiveNodeObjects();
    const int32_t documentsBefore = LiveDocuments();
    {
        IntfPtr<IXMLDocument> doc = LoadXMLDocument(dir.Write(
            "t.xml", "<!DOCTYPE r [<!ENTITY b \"z\"><!ENTITY a \"<i>&b;</i>&b;\"><!ATTLIST r x CDATA \"&b;\">]>"
                     "<r>&a;<!--c--></r>"));
        std::set<IXMLNode*> seen;
        std::vector<IntfPtr<IXMLNode>> pending;
        auto top = doc->GetChildNodes();
        for (int i = 0; i < top->GetCount(); ++i) pending.push_back(top->Get(i));
        for (int visits = 0; !pending.empty() && visits < 1000; ++visits) {
            IntfPtr<IXMLNode> n = pending.back();
            pending.pop_back();
            EXPECT_TRUE(seen.insert(n.get()).second) << "visited twice: " << WideToAnsi(n->GetNodeName());
            auto children = n->GetChildNodes();
            EXPECT_EQ(n->GetHasChildNodes(), children->GetCount() > 0) << WideToAnsi(n->GetNodeName());
            for (int i = 0; i < children->GetCount(); ++i) pending.push_back(children->Get(i));
        }
        EXPECT_TRUE(pending.empty()) << "the walk does not end";
        // The document type, its three declarations, r, its i, two texts and the comment.
        EXPECT_EQ(seen.size(), 9u);
    }
    EXPECT_EQ(LiveNodeObjects(), nodesBefore);
    EXPECT_EQ(LiveDocuments(), documentsBefore);
}

// Registered classes wrap the matching children, by exact name and
// namespace; the rest get the generic class.
TEST(Registrations, WrapMatchingChildren)
{
    TempDir dir;
    const int before = gLiveProbes;
    {
        auto l = Load(dir,
                      "<r xmlns:k=\"urn:k\" xmlns:o=\"urn:o\"><item/><Item/><items/><o:item/>"
                      "<k:kept/><kept/><o:kept/></r>",
                      true);
        ASSERT_TRUE(TryQuery<IProbe>(l.root));
        EXPECT_EQ(IntfCast<IProbe>(l.root)->Tag(), 2);
        auto list = l.root->GetChildNodes();
        const bool expected[] = {true, false, false, true, true, false, false};
        ASSERT_EQ(list->GetCount(), 7);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bool(TryQuery<IProbe>(list->Get(i))), expected[i]);
        }
        // A child created on demand is wrapped by the same rule.
        auto created = list->GetNamed(u"item");
        EXPECT_EQ(created.get(), list->Get(0).get());
        auto fresh = l.root->AddChild(u"item");
        EXPECT_TRUE(TryQuery<IProbe>(fresh));
        EXPECT_FAILS_WITH(EIntfCastError, "Interface not supported", IntfCast<IProbe>(list->Get(1)));
        // Asked by another interface, the object is the same.
        EXPECT_EQ(static_cast<IXMLNode*>(IntfCast<IProbe>(fresh).get()), fresh.get());
    }
    EXPECT_EQ(gLiveProbes, before);
}

// A registration made after the children were wrapped takes effect at the
// next access; objects held from before stay usable.
TEST(Registrations, LateRegistrationRewraps)
{
    TempDir dir;
    auto l = Load(dir, "<r><other>1</other><item/></r>", true);
    auto old = l.root->GetChildNodes()->Get(0);
    EXPECT_FALSE(TryQuery<IProbe>(old));
    dynamic_cast<TProbeRoot*>(l.root.get())->RegisterLate(u"other");
    auto fresh = l.root->GetChildNodes()->Get(0);
    EXPECT_TRUE(TryQuery<IProbe>(fresh));
    EXPECT_TRUE(TryQuery<IProbe>(l.root->GetChildNodes()->Get(1)));
    EXPECT_EQ(old->GetText(), u"1");
    EXPECT_EQ(l.root->GetChildNodes()->Get(0).get(), fresh.get());
}

// The document element of another name is not bound to the class.
TEST(Registrations, DocBindingByName)
{
    TempDir dir;
    auto l = Load(dir, "<!--c--><?pi x?><R/><!--d-->", true);
    ASSERT_TRUE(l.root);
    EXPECT_EQ(l.root->GetNodeName(), u"R");
    EXPECT_FALSE(TryQuery<IProbe>(l.root));
    auto m = Load(dir, "<p:r xmlns:p=\"urn:p\"/>", true);
    EXPECT_TRUE(TryQuery<IProbe>(m.root));
}

// The document lives exactly as long as a reference to its document element
// beyond the tree's own; then everything goes, and objects still held lose
// their node instead of dangling.
TEST(Lifetime, DocumentFollowsItsElement)
{
    TempDir dir;
    const int before = gLiveProbes;
    IntfPtr<IXMLNode> item;
    IntfPtr<IXMLNodeList> list;
    {
        auto l = Load(dir, "<r><item>5</item><item/></r>", true);
        list = l.root->GetChildNodes();
        item = list->Get(0);
        // Handed out once, the second item stays wrapped while its list lives.
        list->Get(1);
        l.doc = nullptr;
        // The element alone keeps the document.
        EXPECT_EQ(item->GetText(), u"5");
        EXPECT_EQ(gLiveProbes, before + 3);
    }
    EXPECT_EQ(gLiveProbes, before + 1);
    EXPECT_THROW(item->GetText(), EXMLDocError);
    EXPECT_THROW(list->GetCount(), EXMLDocError);
    item = nullptr;
    list = nullptr;
    EXPECT_EQ(gLiveProbes, before);
}

// References to other nodes do not keep the document; the document element's
// references above the tree's own do.
TEST(Lifetime, OnlyTheDocumentElementCounts)
{
    TempDir dir;
    auto l = Load(dir, "<r><a/></r>");
    auto* root = dynamic_cast<TXMLNode*>(l.root.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->RefCount(), 2);
    IntfPtr<IXMLNode> a = l.root->GetChildNodes()->Get(0);
    IntfPtr<IXMLNode> root2 = l.root;
    EXPECT_EQ(root->RefCount(), 3);
    l.doc = nullptr;
    root2 = nullptr;
    EXPECT_EQ(a->GetNodeName(), u"a");
    l.root = nullptr;
    EXPECT_THROW(a->GetNodeName(), EXMLDocError);
}
