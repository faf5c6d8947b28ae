// Reading files: encodings, white space, entities, safety and parse failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FailsWith.h"
#include "TempDir.h"
#include "XMLDoc.h"
#include "XMLParse.h"

namespace {

IntfPtr<IXMLNode> RootOf(const WideString& path, IntfPtr<IXMLDocument>& doc)
{
    doc = LoadXMLDocument(path);
    return doc->GetDocumentElement();
}

// The text of the root's first child element named name.
WideString ChildText(const WideString& path, std::u16string_view name)
{
    IntfPtr<IXMLDocument> doc;
    IntfPtr<IXMLNode> root = RootOf(path, doc);
    return root->GetChildNodes()->GetNamed(name)->GetText();
}

EDOMParseError ParseFailure(const WideString& path)
{
    return FailureOf<EDOMParseError>([&] { LoadXMLDocument(path); }).value_or(EDOMParseError(u"", 0, u""));
}

} // namespace

struct EncodingCase {
    const char* name;
    std::string bytes;
};

// Each encoding XML 1.0 names, and a byte-order mark that contradicts the
// declaration, yields the same text.
TEST(Parse, Encodings)
{
    TempDir dir;
    const EncodingCase cases[] = {
        {"utf8-plain", "<r><v>K\xC3\xA4se \xE2\x82\xAC</v></r>"},
        {"utf8-declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><v>K\xC3\xA4se \xE2\x82\xAC</v></r>"},
        {"utf8-bom-over-latin1", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>K\xC3\xA4se \xE2\x82\xAC</v></r>"},
        {"utf16le", Utf16(u"<?xml version=\"1.0\"?><r><v>K\u00E4se \u20AC</v></r>", false)},
        {"utf16be", Utf16(u"<?xml version=\"1.0\"?><r><v>K\u00E4se \u20AC</v></r>", true)},
        {"utf16le-bom-over-utf8", Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><v>K\u00E4se \u20AC</v></r>", false)},
        {"cp1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><v>K\xE4se \x80</v></r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChildText(dir.Write(c.name, c.bytes), u"v"), u"K\u00E4se \u20AC");
    }
    EXPECT_EQ(ChildText(dir.Write("latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>K\xE4se</v></r>"), u"v"),
              u"K\u00E4se");
}

// White space alone between tags is dropped; blanks inside a text stay.
TEST(Parse, WhiteSpaceOnlyTextIsDropped)
{
    TempDir dir;
    IntfPtr<IXMLDocument> doc;
    auto root = RootOf(dir.Write("a.xml", "<r>\n  <a>  \r\n\t </a>\n  <b>  two words </b>\n  <c> <!--x--> </c>\n</r>\n"), doc);
    auto children = root->GetChildNodes();
    EXPECT_EQ(children->GetCount(), 3);
    auto a = children->FindNode(u"a");
    EXPECT_FALSE(a->GetHasChildNodes());
    EXPECT_TRUE(a->GetNodeValue().IsNull());
    EXPECT_EQ(children->FindNode(u"b")->GetText(), u"  two words ");
    auto c = children->FindNode(u"c");
    ASSERT_EQ(c->GetChildNodes()->GetCount(), 1);
    EXPECT_EQ(c->GetChildNodes()->Get(0)->GetNodeType(), TNodeType::ntComment);
}

// White space next to text or to a reference that becomes text stays part
// of that text; white space between other nodes goes.
TEST(Parse, WhiteSpaceNextToTextAndReferences)
{
    struct Case {
        const char* content;
        const char* expected;  // the node names and texts of <v>'s children
    };
    const Case cases[] = {
        {" &e; ", "#text[ X ]"},
        {"&e;  ", "#text[X  ]"},
        {"\n &e;", "#text[\n X]"},
        {" &m; ", "i"},
        {" &m; &e;", "i #text[ X]"},
        {"&#32;x", "#text[ x]"},
        {"x&#32;", "#text[x ]"},
        {"&#32;", ""},
        {" <![CDATA[ ]]> ", "#cdata-section"},
        {"a <b/> c", "#text[a ] b #text[ c]"},
        {" <!--k--> y", "#comment #text[ y]"},
        // White space that an entity brings is text as the entity gives it,
        // never dropped, doubled or moved.
        {"A&tab;B&tab;C", "#text[A\tB\tC]"},
        {"1&sp;", "#text[1 ]"},
        {"1&cs;", "#text[1 ]"},
        {"A&ie;B", "#text[A] i #text[ B]"},
        {"&tab;", "#text[\t]"},
        {" &sp; ", "#text[   ]"},
        {"&tab;<b/>&tab;", "#text[\t] b #text[\t]"},
        {"&in;", "i"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string xml = "<!DOCTYPE r [<!ENTITY e \"X\"><!ENTITY m \"<i>1</i>\"><!ENTITY tab \"&#9;\">"
                                "<!ENTITY sp \" \"><!ENTITY cs \"&#38;#32;\"><!ENTITY ie \"<i>x</i> \">"
                                "<!ENTITY in \"<i>&sp;</i>\">]><r><v>"
                                + std::string(c.content) + "</v></r>";
        IntfPtr<IXMLDocument> doc;
        auto v = RootOf(dir.Write("w.xml", xml), doc)->GetChildNodes()->FindNode(u"v");
        auto children = v->GetChildNodes();
        std::string got;
        for (int i = 0; i < children->GetCount(); ++i) {
            auto n = children->Get(i);
            if (!got.empty()) got += ' ';
            got += WideToAnsi(n->GetNodeName());
            if (n->GetNodeType() == TNodeType::ntText) got += "[" + WideToAnsi(n->GetText()) + "]";
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Character references, predefined and internal entities are replaced and
// merge with the text around them into one text node.
TEST(Parse, InternalEntitiesAreReplaced)
{
    TempDir dir;
    const char* xml =
        "<!DOCTYPE r [<!ENTITY who \"W&amp;&inner;\"><!ENTITY inner \"orld\"><!ENTITY mark \"<m>7</m>\">]>"
        "<r><v>Hello &who; &#65;&#x42;</v><w>&mark;</w></r>";
    IntfPtr<IXMLDocument> doc;
    auto root = RootOf(dir.Write("e.xml", xml), doc);
    auto v = root->GetChildNodes()->FindNode(u"v");
    EXPECT_EQ(v->GetChildNodes()->GetCount(), 1);
    EXPECT_EQ(v->GetText(), u"Hello W&orld AB");
    auto w = root->GetChildNodes()->FindNode(u"w");
    EXPECT_EQ(w->GetChildNodes()->FindNode(u"m")->GetText(), u"7");
}

// An element that an entity brings is in the namespace in force where the
// entity is referenced, as if it were written there.
TEST(Parse, EntityElementsTakeTheNamespaceOfTheReference)
{
    TempDir dir;
    const char* xml = "<!DOCTYPE r [<!ENTITY n \"<v><w>3</w></v>\"><!ENTITY p \"<q:v>4</q:v>\">"
                      "<!ENTITY o \"<v xmlns='urn:o'>5</v>\">]>"
                      "<r xmlns=\"urn:k\" xmlns:q=\"urn:q\">&n;&p;&o;</r>";
    IntfPtr<IXMLDocument> doc;
    auto children = RootOf(dir.Write("ns.xml", xml), doc)->GetChildNodes();
    ASSERT_EQ(children->GetCount(), 3);
    const char16_t* expected[] = {u"urn:k", u"urn:q", u"urn:o"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(children->Get(i)->GetNamespaceURI(), expected[i]) << i;
    EXPECT_EQ(children->Get(0)->GetChildNodes()->Get(0)->GetNamespaceURI(), u"urn:k");
    EXPECT_EQ(children->Get(1)->GetNodeName(), u"q:v");
    EXPECT_EQ(doc->GetXML().find(u"xmlns=\"\""), WideString::npos) << WideToAnsi(doc->GetXML());
}

// CDATA stays a CDATA section, which is not a text node.
TEST(Parse, CDataStaysCData)
{
    TempDir dir;
    IntfPtr<IXMLDocument> doc;
    auto root = RootOf(dir.Write("c.xml", "<r><v><![CDATA[42]]></v></r>"), doc);
    auto v = root->GetChildNodes()->FindNode(u"v");
    EXPECT_EQ(v->GetChildNodes()->Get(0)->GetNodeType(), TNodeType::ntCData);
    EXPECT_THROW(v->GetNodeValue(), EXMLDocError);
}

// Nothing outside the file is read: external entities, external DTDs and
// parameter entities never reach the document.
TEST(Parse, NothingOutsideTheFileIsRead)
{
    TempDir dir;
    dir.Write("secret.txt", "TOPSECRET");
    dir.Write("ext.dtd", "<!ENTITY leak \"TOPSECRET\">");
    const std::string secret = dir.PathOf("secret.txt").String();
    const std::string dtd = dir.PathOf("ext.dtd").String();

    // A reference to an external entity fails.
    auto e1 = ParseFailure(dir.Write("x1.xml", "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret + "\">]><r><v>&s;</v></r>"));
    EXPECT_EQ(e1.Message().find(u"TOPSECRET"), WideString::npos);

    // Declared but unused, or only in an external DTD: the document loads
    // and nothing of the other files is in it.
    const std::string loads[] = {
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + secret + "\">]><r><v>1</v></r>",
        "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r><v>1</v></r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r><v>1</v></r>",
        "<?xml-stylesheet href=\"" + secret + "\"?><r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><v>1</v>"
        "<xi:include href=\"" + secret + "\" parse=\"text\"/></r>",
    };
    int i = 0;
    for (const auto& xml : loads) {
        SCOPED_TRACE(xml);
        IntfPtr<IXMLDocument> doc = LoadXMLDocument(dir.Write("l" + std::to_string(i++) + ".xml", xml));
        EXPECT_EQ(doc->GetXML().find(u"TOPSECRET"), WideString::npos);
    }

    // An entity that only the external DTD declares stays unknown.
    auto e2 = ParseFailure(dir.Write("x2.xml", "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r><v>&leak;</v></r>"));
    EXPECT_EQ(e2.Message().find(u"TOPSECRET"), WideString::npos);
}

// A compressed file is not un-compressed: it is not XML.
TEST(Parse, CompressedFileIsNotXml)
{
    TempDir dir;
    const std::string gz("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xB3\xF1\x49\x4C\x4A\xCD\x71\x49\x2D\x49\xCC\xCC\xD1"
                         "\xB7\x03\x00\x60\x27\x5F\xD5\x0E\x00\x00\x00", 34);
    EXPECT_THROW(LoadXMLDocument(dir.Write("a.xml.gz", gz)), EDOMParseError);
}

// Entity expansion is bounded: nested amplification and a large entity
// referenced a few times both fail instead of eating memory.
TEST(Parse, EntityExpansionIsBounded)
{
    TempDir dir;
    std::string nested = "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'x') + "\"><!ENTITY b \"";
    for (int i = 0; i < 100; ++i) nested += "&a;";
    nested += "\"><!ENTITY c \"";
    for (int i = 0; i < 60; ++i) nested += "&b;";
    nested += "\">]><r><v>&c;&c;</v></r>";
    ParseFailure(dir.Write("nested.xml", nested));

    const std::string wide = "<!DOCTYPE r [<!ENTITY a \"" + std::string(2'000'000, 'x') + "\">]><r><v>&a;&a;&a;&a;&a;&a;</v></r>";
    auto e = ParseFailure(dir.Write("wide.xml", wide));
    EXPECT_NE(e.Reason().find(u"expand to more than"), WideString::npos) << e.what();

    // Within the limit, the same structures load.
    const std::string small = "<!DOCTYPE r [<!ENTITY a \"xy\"><!ENTITY b \"&a;&a;&a;\">]><r><v>&b;&b;</v></r>";
    EXPECT_EQ(ChildText(dir.Write("small.xml", small), u"v"), u"xyxyxyxyxyxy");
}

// The failure message: reason, CR LF, "Line: n", CR LF, the first 40
// characters of that line; the first error counts, not a later one.
TEST(Parse, FailureMessageFormat)
{
    TempDir dir;
    const std::string longLine = "  <b>" + std::string(60, 'z') + "</c>";
    auto e = ParseFailure(dir.Write("bad.xml", "<?xml version=\"1.0\"?>\n<a>\n" + longLine + "\n<d>\n<e>\n"));
    EXPECT_EQ(e.Line(), 3);
    EXPECT_EQ(e.SrcText(), AnsiToWide(longLine.substr(0, 40)));
    EXPECT_EQ(e.Reason().rfind(u"Opening and ending tag mismatch", 0), 0u) << e.what();
    EXPECT_EQ(e.Message(), e.Reason() + u"\r\nLine: 3\r\n" + AnsiToWide(longLine.substr(0, 40)));

    // The quoted line is decoded like the file.
    auto u = ParseFailure(dir.Write("bad16.xml", Utf16(u"<a>\n<b>\u00E4</c>\n</a>", false)));
    EXPECT_EQ(u.Line(), 2);
    EXPECT_EQ(u.SrcText(), u"<b>\u00E4</c>");
    auto w = ParseFailure(dir.Write("bad16be.xml", Utf16(u"<a>\r\n\r\n<b>" + std::u16string(50, u'\u20AC') + u"</c>", true)));
    EXPECT_EQ(w.Line(), 3);
    EXPECT_EQ(w.SrcText(), u"<b>" + std::u16string(37, u'\u20AC'));

    // A fault inside an entity's text shows at the reference, in the file.
    auto x = ParseFailure(dir.Write("entity.xml", "<!DOCTYPE doc [\n<!ELEMENT doc (foo)>\n<!ENTITY e \"</foo><foo>\">\n]>\n"
                                                  "<doc><foo>&e;</foo></doc>\n"));
    EXPECT_EQ(x.Line(), 5) << x.what();
    EXPECT_EQ(x.SrcText(), u"<doc><foo>&e;</foo></doc>");
}

// Quoting a line of a large document copies nothing of it: the peak memory
// grows by far less than the document's size.
TEST(Parse, QuotingALineCopiesNothing)
{
    constexpr size_t kSize = 64u << 20;
    for (const bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string bytes;
            if (utf16) {
                std::u16string text = u"<a>\n<b></c>\n";
                text.resize(kSize / 2, u'x');
                bytes = Utf16(text, false);
            } else {
                bytes = "<a>\n<b></c>\n";
                bytes.resize(kSize, 'x');
            }
            struct rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            const bool quoted = SourceLine(bytes, utf16 ? "UTF-16LE" : "", 2) == u"<b></c>";
            getrusage(RUSAGE_SELF, &after);
            const long result[2] = {quoted, after.ru_maxrss - before.ru_maxrss};
            (void)!write(fds[1], result, sizeof result);
            _exit(0);
        }
        close(fds[1]);
        long result[2] = {0, 0};
        ASSERT_EQ(read(fds[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(result[0]);
        EXPECT_LT(result[1] * 1024, static_cast<long>(kSize / 8)) << result[1] << " KiB";
    }
}

std::string Repeated(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct BudgetCase {
    const char* name;
    std::string xml;
    bool preserveWhiteSpace;
    long long treeBudget;
    bool loads;
};

// The tree is charged as the parser makes it, elements, attributes, texts and
// entities' copies alike, and a tree beyond its budget fails with a clear
// reason; white space that is dropped costs nothing.
TEST(Parse, TreeWithinItsBudget)
{
    constexpr long long kMiB = 1 << 20;
    const std::string manyElements = "<r>" + Repeated("<X/>", 20000) + "</r>";
    const std::string spacedElements = "<r>" + Repeated("<X/>\n", 10000) + "</r>";
    const std::string copies = "<!DOCTYPE r [<!ENTITY e \"" + Repeated("<X/>", 100) + "\">]><r>" + Repeated("&e;", 200) + "</r>";
    const BudgetCase cases[] = {
        {"many elements", manyElements, false, 1 * kMiB, false},
        {"many elements, room enough", manyElements, false, 8 * kMiB, true},
        {"spaced elements", spacedElements, false, 2 * kMiB, true},
        {"spaced elements, white space kept", spacedElements, true, 2 * kMiB, false},
        {"attributes", "<r>" + Repeated("<X a='1' b='2'/>", 5000) + "</r>", false, 2 * kMiB, false},
        {"one long text", "<r>" + std::string(2 * kMiB, 'x') + "</r>", false, 1 * kMiB, false},
        {"copies of an entity", copies, false, 1 * kMiB, false},
        {"copies of an entity, room enough", copies, false, 8 * kMiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ParseXMLBytes(c.xml, c.preserveWhiteSpace, TreeBudget{100 * kMiB, c.treeBudget});
            EXPECT_TRUE(c.loads) << "loaded";
        } catch (const EDOMParseError& e) {
            EXPECT_FALSE(c.loads) << e.what();
            EXPECT_EQ(e.Reason(), u"The description is too large for the memory available (its tree would take more than "
                                      + AnsiToWide(std::to_string(c.treeBudget / kMiB))
                                      + u" MiB of the 100 MiB available)");
        }
    }
}

// Under a small address-space limit a description of many small elements
// fails early with the reason, where the parser would otherwise run out of
// memory, and so does a file larger than the room, before it is read; a
// description of ordinary size still loads under the same limit.
TEST(Parse, TreeBeyondTheMemoryAvailableFailsEarly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any small limit allows";
#endif
    TempDir dir;
    const WideString huge = dir.Write("huge.xml", "<r>" + Repeated("<X/>", 3'000'000) + "</r>");
    const WideString ordinary = dir.Write("ordinary.xml", "<r>" + Repeated("<v>123</v>\n", 100'000) + "</r>");
    // Sparse: 300 MiB that take no room on the disk.
    const WideString large = dir.Write("large.xml", "<r>");
    std::filesystem::resize_file(dir.Path() / "large.xml", 300 << 20);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for 256 MiB more than the process takes now.
        std::ifstream status("/proc/self/status");
        long long sizeKiB = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) sizeKiB = std::atoll(line.c_str() + 7);
        const rlim_t limit = static_cast<rlim_t>(sizeKiB * 1024 + (256LL << 20));
        const rlimit rl{limit, limit};
        if (sizeKiB == 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        if (MemoryAvailable() > (256LL << 20)) _exit(4);
        // Ends the child with `code` unless loading fails with a reason that starts with `reason`.
        const auto expectRefused = [](const auto& file, std::u16string_view reason, int code) {
            try {
                LoadXMLDocument(file);
                _exit(code);
            } catch (const EDOMParseError& e) {
                if (e.Reason().rfind(reason, 0) != 0) {
                    std::fprintf(stderr, "child: %s\n", e.what());
                    _exit(code + 1);
                }
            }
        };
        expectRefused(huge, u"The description is too large for the memory available (its tree would take more than ", 5);
        expectRefused(large, u"The description is too large for the memory available (its file alone takes 300 MiB of the ", 9);
        try {
            if (LoadXMLDocument(ordinary)->GetDocumentElement()->GetChildNodes()->GetCount() != 100'000) _exit(7);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            _exit(8);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    // 3: no limit set; 4: the limit not seen; 5: loaded; 6: another reason;
    // 7, 8: the ordinary description did not load; 9, 10: the large file
    // was read or failed otherwise.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct ReasonCase {
    const char* name;
    std::string xml;
    const char* reason;  // what the reason must contain
};

// Reasons say what is wrong with the document in terms a user can act on.
TEST(Parse, ReasonsTellTheTruth)
{
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    std::string laughs = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += i == 1 ? "&a;" : "&e" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    const ReasonCase cases[] = {
        {"external", "<!DOCTYPE r [<!ENTITY s SYSTEM \"other.xml\">]><r>&s;</r>",
         "The entity s is an external entity, which is not read"},
        {"deep", "<r>" + deep + "</r>", "The description nests elements too deeply (a depth of more than 256 levels)"},
        {"laughs-attribute", laughs + "]><r x=\"&e9;\"/>", "Entity references expand to too much text"},
        {"loop-attribute", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r x=\"&a;\"/>",
         "Detected an entity reference loop"},
        {"loop-content", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>",
         "Detected an entity reference loop"},
        {"entity-prefix", "<!DOCTYPE r [<!ENTITY e \"<p:x/>\">]><r><a xmlns:p=\"urn:p\">&e;</a><b>&e;</b></r>",
         "Namespace prefix p on x is not defined"},
        {"utf32le", std::string("\xFF\xFE\0\0<\0\0\0r\0\0\0/\0\0\0>\0\0\0", 20),
         "The file's encoding (UTF-32) is not supported"},
        {"utf32be", std::string("\0\0\xFE\xFF\0\0\0<\0\0\0r\0\0\0/\0\0\0>", 20),
         "The file's encoding (UTF-32) is not supported"},
    };
    TempDir dir;
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = ParseFailure(dir.Write(c.name, c.xml));
        EXPECT_NE(e.Reason().find(AnsiToWide(c.reason)), WideString::npos) << e.what();
    }
}

struct FileCase {
    const char* name;
    const char* reasonStart;
};

// Files that cannot be read fail with a reason a user understands.
TEST(Parse, UnreadableFiles)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.xml");
    dir.Write("empty.xml", "");
    dir.Write("text.xml", "just some words");
    {
        // Sparse, so it takes no room on disk.
        std::ofstream(dir.Path() / "huge.xml").put('<');
        std::filesystem::resize_file(dir.Path() / "huge.xml", (1ull << 30) + 1);
    }
    const FileCase cases[] = {
        {"missing.xml", "The file \""},
        {"folder.xml", "The file \""},
        {"huge.xml", "The file \""},
        {"empty.xml", "Document is empty"},
        {"text.xml", "Start tag expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = ParseFailure(dir.PathOf(c.name));
        EXPECT_EQ(WideToAnsi(e.Reason()).rfind(c.reasonStart, 0), 0u) << e.what();
    }
    EXPECT_NE(ParseFailure(dir.PathOf("missing.xml")).Reason().find(u"was not found"), WideString::npos);
    EXPECT_NE(ParseFailure(dir.PathOf("huge.xml")).Reason().find(u"larger than 1 GiB"), WideString::npos);
    EXPECT_EQ(ParseFailure(dir.PathOf("missing.xml")).Message(),
              u"The file \"" + dir.PathOf("missing.xml").Wide() + u"\" was not found\r\nLine: 0\r\n");
}

// A prefix without a declaration is not well-formed under namespaces.
TEST(Parse, UndeclaredPrefixFails)
{
    TempDir dir;
    auto e = ParseFailure(dir.Write("ns.xml", "<p:r><v>1</v></p:r>"));
    EXPECT_EQ(e.Line(), 1);
}

// A loaded document has the settings of every new document, is active and
// unmodified, and knows its file.
TEST(Parse, DocumentSettings)
{
    TempDir dir;
    const WideString path = dir.Write("s.xml", "<r/>");
    IntfPtr<IXMLDocument> doc = LoadXMLDocument(path);
    EXPECT_EQ(doc->GetOptions(), TXMLDocOptions(doNodeAutoCreate | doAttrNull | doAutoPrefix | doNamespaceDecl));
    EXPECT_EQ(doc->GetParseOptions(), 0u);
    EXPECT_TRUE(doc->GetActive());
    EXPECT_FALSE(doc->GetModified());
    EXPECT_EQ(doc->GetFileName(), path);
}
