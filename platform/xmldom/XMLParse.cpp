#include "XMLParse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <iconv.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "RegularFile.h"
#include "XMLIntf.h"

namespace {

// The parser never reads anything but the bytes it is given.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

void InstallEntityLoader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
    });
}

struct FirstError {
    xmlParserCtxtPtr outer = nullptr;  // the parser of the file itself
    bool seen = false;
    std::string message;
    int line = 0;
};

// The name of the general entity referenced at s ("&name;"), or empty.
std::string_view ReferencedName(std::string_view s)
{
    if (s.size() < 3 || s[0] != '&' || s[1] == '#') return {};
    const size_t end = s.find(';');
    return end == std::string_view::npos ? std::string_view() : s.substr(1, end - 1);
}

// Whether the internal entities of doc refer to themselves, directly or
// through others.
bool EntitiesFormALoop(xmlDocPtr doc)
{
    if (!doc || !doc->intSubset || !doc->intSubset->entities) return false;
    std::unordered_map<std::string, std::string> content;
    xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities),
                [](void* payload, void* data, const xmlChar*) {
                    auto* ent = static_cast<xmlEntityPtr>(payload);
                    if (ent->etype == XML_INTERNAL_GENERAL_ENTITY && ent->name && ent->content)
                        (*static_cast<std::unordered_map<std::string, std::string>*>(data))
                            [reinterpret_cast<const char*>(ent->name)] = reinterpret_cast<const char*>(ent->content);
                },
                &content);
    enum class Mark { Open, Done };
    std::unordered_map<std::string_view, Mark> marks;
    // Depth-first, with an explicit stack of (entity, position in its text).
    for (const auto& [name, _] : content) {
        if (marks.count(name)) continue;
        std::vector<std::pair<std::string_view, size_t>> stack{{name, 0}};
        marks[name] = Mark::Open;
        while (!stack.empty()) {
            auto& [current, pos] = stack.back();
            const std::string& text = content.find(std::string(current))->second;
            const size_t amp = text.find('&', pos);
            if (amp == std::string::npos) {
                marks[current] = Mark::Done;
                stack.pop_back();
                continue;
            }
            pos = amp + 1;
            const std::string_view next = ReferencedName(std::string_view(text).substr(amp));
            const auto it = content.find(std::string(next));
            if (next.empty() || it == content.end()) continue;
            const auto mark = marks.find(it->first);
            if (mark == marks.end()) {
                marks[it->first] = Mark::Open;
                stack.emplace_back(it->first, 0);
            } else if (mark->second == Mark::Open) {
                return true;
            }
        }
    }
    return false;
}

// libxml2's reason, or ours where its own would mislead a user.
std::string ReasonFor(const xmlError& error, const FirstError& first)
{
    std::string reason = error.message ? error.message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    if (error.code == XML_ERR_INTERNAL_ERROR && reason.rfind("Excessive depth in document", 0) == 0)
        return "The description nests elements too deeply (a depth of more than 256 levels)";
    // libxml2 reports a too large expansion as a loop.
    if (error.code == XML_ERR_ENTITY_LOOP && first.outer && !EntitiesFormALoop(first.outer->myDoc))
        return "Entity references expand to too much text";
    return reason;
}

void RecordError(void* data, xmlErrorPtr error)
{
    auto* first = static_cast<FirstError*>(data);
    if (first->seen || !error || error->level < XML_ERR_ERROR) return;
    first->seen = true;
    first->message = ReasonFor(*error, *first);
    first->line = error->line;
    // A fault inside an entity's text shows where the file references it.
    xmlParserCtxtPtr outer = first->outer;
    if (outer && outer->inputNr > 0 && (error->ctxt != outer || outer->inputNr > 1))
        first->line = outer->inputTab[0]->line;
}

void IgnoreGenericError(void*, const char*, ...) {}

// Routes libxml2's reports on this thread to one FirstError while alive.
class ErrorCapture {
public:
    explicit ErrorCapture(FirstError& first)
        : oldStructured_(xmlStructuredError), oldStructuredContext_(xmlStructuredErrorContext),
          oldGeneric_(xmlGenericError), oldGenericContext_(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(&first, RecordError);
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~ErrorCapture()
    {
        xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
        xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

private:
    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
};

struct CtxtFree {
    void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

struct NsFree {
    void operator()(xmlNsPtr ns) const { xmlFreeNs(ns); }
};
using NsPtr = std::unique_ptr<xmlNs, NsFree>;

// A conversion descriptor of iconv, closed with its owner.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter()
    {
        if (*this) iconv_close(cd_);
    }
    explicit operator bool() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
    size_t Convert(char** in, size_t* inLeft, char** out, size_t* outLeft) { return iconv(cd_, in, inLeft, out, outLeft); }

private:
    iconv_t cd_;
};

// The encoding that a byte-order mark names, or nullptr.
const char* EncodingFromBom(std::string_view bytes)
{
    if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) || bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4))
        return "UTF-32";
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    return nullptr;
}

size_t BomLength(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return 3;
    if (EncodingFromBom(bytes)) return 2;
    return 0;
}

[[noreturn]] void Fail(const std::string& reason, int line, WideString src = {})
{
    throw EDOMParseError(AnsiToWide(reason), line, std::move(src));
}

bool IsWhiteSpaceOnly(const xmlChar* s)
{
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

bool IsWhiteSpaceOnly(const xmlChar* s, int len)
{
    for (int i = 0; i < len; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return false;
    return true;
}

// What the tree costs so far, by an estimate made as its nodes are made:
// a node, or an attribute, with the allocator's own share, and the bytes of
// its text.
constexpr long long Allocated(size_t bytes)
{
    return static_cast<long long>((bytes + 8 + 15) / 16 * 16);
}
constexpr long long kNodeBytes = Allocated(sizeof(xmlNode));
constexpr long long kAttributeBytes = Allocated(sizeof(xmlAttr)) + kNodeBytes;
constexpr long long kTextBytes = 24;  // a text's own allocation, beyond its characters

struct TreeMeter {
    explicit TreeMeter(long long limit) : limit(limit) {}
    // Adds bytes; whether the tree now takes more than its budget.
    bool Add(long long bytes) noexcept { return (used += bytes) > limit; }
    bool Over() const noexcept { return used > limit; }

    long long used = 0;
    long long limit;
};

constexpr long long kMiB = 1 << 20;

std::string MiB(long long bytes)
{
    return std::to_string(bytes / kMiB) + " MiB";
}

[[noreturn]] void FailTooLarge(const std::string& what, long long available)
{
    Fail("The description is too large for the memory available (" + what + " of the " + MiB(available)
             + " available)",
         0);
}

[[noreturn]] void FailTreeTooLarge(const TreeBudget& budget)
{
    FailTooLarge("its tree would take more than " + MiB(budget.tree), budget.available);
}

// The first number in a file, or -1 when it cannot be read or holds none
// ("max").
long long NumberIn(const std::string& path)
{
    std::ifstream in(path);
    long long n = -1;
    if (!(in >> n)) return -1;
    return n;
}

// The kB figure of the line that starts with key in a /proc file, or -1.
long long KiBIn(const char* path, std::string_view key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size());
    return -1;
}

// Hooks on the parser's callbacks. Without preserve, keeps the parser from
// making text nodes of white space only, which would be dropped afterwards
// anyway: white space that does not continue a text is held back and handed
// on only when more text or a reference follows it. The pass after parsing
// still drops whatever white-space-only node remains. The text of an
// entity, which libxml2 parses with a context of its own that shares these
// callbacks, passes unchanged: what an entity brings is kept.
//
// Notes whether the document itself referenced an entity: if it did not,
// its tree holds no reference to replace, no two texts side by side (the
// parser joins them) and no white-space-only text of its own, and the pass
// after parsing has nothing to do.
//
// Charges each node to the meter as it is made, and stops the parser once
// the tree would take more than its budget.
class ParseHooks {
public:
    ParseHooks(xmlParserCtxtPtr ctxt, bool preserveWhiteSpace, TreeMeter& meter)
        : sax_(*ctxt->sax), outer_(ctxt), filter_(!preserveWhiteSpace), meter_(meter)
    {
        ctxt->_private = this;
        xmlSAXHandler& h = *ctxt->sax;
        h.reference = Reference;
        h.characters = Characters;
        h.ignorableWhitespace = Characters;
        h.startElementNs = StartElementNs;
        h.endElementNs = EndElementNs;
        h.comment = Comment;
        h.processingInstruction = ProcessingInstruction;
        h.cdataBlock = CDataBlock;
    }

    bool ReferencedAnEntity() const noexcept { return referenced_; }

private:
    static ParseHooks& Of(void* ctx) { return *static_cast<ParseHooks*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }
    bool InEntity(void* ctx) const { return ctx != outer_; }

    // After the parser has made the node: stopping frees the input that the
    // callback's arguments point into.
    void Charge(void* ctx, long long bytes)
    {
        if (meter_.Add(bytes)) xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }

    // Hands text on to the parser, which adds it to the last text node or
    // makes a new one.
    void Text(void* ctx, const xmlChar* ch, int len)
    {
        xmlNodePtr node = static_cast<xmlParserCtxtPtr>(ctx)->node;
        const bool joins = node && node->last && node->last->type == XML_TEXT_NODE;
        sax_.characters(ctx, ch, len);
        Charge(ctx, joins ? len : kNodeBytes + kTextBytes + len);
    }

    void Flush(void* ctx)
    {
        if (pending_.empty()) return;
        Text(ctx, reinterpret_cast<const xmlChar*>(pending_.data()), static_cast<int>(pending_.size()));
        pending_.clear();
    }

    static void Characters(void* ctx, const xmlChar* ch, int len)
    {
        ParseHooks& f = Of(ctx);
        if (!f.filter_ || f.InEntity(ctx)) return f.Text(ctx, ch, len);
        // Text and references merge with what follows them once entities are replaced.
        xmlNodePtr node = static_cast<xmlParserCtxtPtr>(ctx)->node;
        const bool continuesText =
            node && node->last && (node->last->type == XML_TEXT_NODE || node->last->type == XML_ENTITY_REF_NODE);
        if (!continuesText && IsWhiteSpaceOnly(ch, len)) {
            f.pending_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
            return;
        }
        f.Flush(ctx);
        if (!f.meter_.Over()) f.Text(ctx, ch, len);
    }
    static void Reference(void* ctx, const xmlChar* name)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) {
            f.referenced_ = true;
            if (f.filter_) f.Flush(ctx);
            if (f.meter_.Over()) return;
        }
        if (f.sax_.reference) f.sax_.reference(ctx, name);
        f.Charge(ctx, kNodeBytes);
    }
    static void StartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                               int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                               const xmlChar** attributes)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) f.pending_.clear();
        long long bytes = kNodeBytes + nbNamespaces * Allocated(sizeof(xmlNs)) + nbAttributes * kAttributeBytes;
        // Five pointers per attribute; the value runs from the fourth to the fifth.
        for (int i = 0; i < nbAttributes; ++i) bytes += kTextBytes + (attributes[5 * i + 4] - attributes[5 * i + 3]);
        f.sax_.startElementNs(ctx, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                              attributes);
        f.Charge(ctx, bytes);
    }
    static void EndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) f.pending_.clear();
        f.sax_.endElementNs(ctx, localname, prefix, URI);
    }
    static void Comment(void* ctx, const xmlChar* value)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) f.pending_.clear();
        if (f.sax_.comment) f.sax_.comment(ctx, value);
        f.Charge(ctx, kNodeBytes + kTextBytes + xmlStrlen(value));
    }
    static void ProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) f.pending_.clear();
        const long long bytes = kNodeBytes + kTextBytes + xmlStrlen(data);
        if (f.sax_.processingInstruction) f.sax_.processingInstruction(ctx, target, data);
        f.Charge(ctx, bytes);
    }
    static void CDataBlock(void* ctx, const xmlChar* value, int len)
    {
        ParseHooks& f = Of(ctx);
        if (!f.InEntity(ctx)) f.pending_.clear();
        if (f.sax_.cdataBlock) f.sax_.cdataBlock(ctx, value, len);
        f.Charge(ctx, kNodeBytes + kTextBytes + len);
    }

    xmlSAXHandler sax_;  // the parser's own callbacks
    xmlParserCtxtPtr outer_;
    bool filter_;
    bool referenced_ = false;
    TreeMeter& meter_;
    std::string pending_;
};

// Replaces references to internal entities of the internal subset by copies
// of their content, merges the text nodes that meet, and drops the
// document's own text nodes of white space only; text that an entity brings
// stays as the entity gives it. Refuses references to any other entity and
// expansions beyond kMaxEntityExpansion characters, and copies beyond the
// tree's budget. Needed only where the document referenced an entity.
class TreeCleaner {
public:
    TreeCleaner(xmlDocPtr doc, bool preserveWhiteSpace, TreeMeter& meter, const TreeBudget& budget)
        : doc_(doc), preserve_(preserveWhiteSpace), meter_(meter), budget_(budget)
    {
    }

    void Run()
    {
        std::vector<xmlNodePtr> pending{reinterpret_cast<xmlNodePtr>(doc_)};
        while (!pending.empty()) {
            xmlNodePtr parent = pending.back();
            pending.pop_back();
            for (xmlNodePtr n = parent->children; n;) {
                if (n->type == XML_ENTITY_REF_NODE) {
                    n = Expand(n);
                    continue;
                }
                if (n->type == XML_ELEMENT_NODE) pending.push_back(n);
                n = n->next;
            }
            if (parent->type == XML_ELEMENT_NODE) MergeAndDropText(parent);
        }
    }

private:
    // Marks a text node that an entity brought, until its text is merged.
    static void* FromEntity()
    {
        static char mark;
        return &mark;
    }

    static void Unlink(xmlNodePtr n)
    {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }

    // Puts the node list `nodes` in place of ref and frees ref; returns the
    // first node put in, or what followed ref when `nodes` is empty. Linked
    // by hand so that no text merges yet.
    static xmlNodePtr Splice(xmlNodePtr ref, xmlNodePtr nodes)
    {
        xmlNodePtr after = ref->next;
        if (!nodes) {
            Unlink(ref);
            return after;
        }
        xmlNodePtr last = nodes;
        for (xmlNodePtr c = nodes; c; c = c->next) {
            c->parent = ref->parent;
            last = c;
        }
        nodes->prev = ref->prev;
        last->next = ref->next;
        if (ref->prev) ref->prev->next = nodes;
        else ref->parent->children = nodes;
        if (ref->next) ref->next->prev = last;
        else ref->parent->last = last;
        ref->prev = ref->next = nullptr;
        ref->parent = nullptr;
        xmlFreeNode(ref);
        return nodes;
    }

    // Replaces ref by copies of its entity's content.
    xmlNodePtr Expand(xmlNodePtr ref)
    {
        xmlEntityPtr ent = xmlGetDocEntity(doc_, ref->name);
        const int line = static_cast<int>(xmlGetLineNo(ref));
        const std::string name = reinterpret_cast<const char*>(ref->name);
        if (ent && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY)
            return Splice(ref, xmlNewDocText(doc_, ent->content));
        if (ent && (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY))
            Fail("The entity " + name + " is an external entity, which is not read", line);
        if (!ent || ent->etype != XML_INTERNAL_GENERAL_ENTITY)
            Fail("Reference to an entity that is not declared in the document itself: " + name, line);
        expanded_ += SizeOf(ent, line);
        if (expanded_ > kMaxEntityExpansion)
            Fail("Entity references expand to more than " + std::to_string(kMaxEntityExpansion) + " characters", line);

        xmlNodePtr copies = nullptr;
        if (ent->children) {
            copies = xmlDocCopyNodeList(doc_, ent->children);
        } else if (ent->content && *ent->content) {
            if (std::strpbrk(reinterpret_cast<const char*>(ent->content), "<&"))
                Fail("Entity cannot be replaced: " + name, line);
            copies = xmlNewDocText(doc_, ent->content);
        }
        xmlNodePtr after = ref->next;
        xmlNodePtr first = Splice(ref, copies);
        if (copies) Adopt(first, after, line);
        if (meter_.Over()) FailTreeTooLarge(budget_);
        return first;
    }

    // Marks the text of the copied nodes from first up to end as an
    // entity's, and puts their elements in the namespaces in force where
    // they now stand.
    void Adopt(xmlNodePtr first, xmlNodePtr end, int line)
    {
        std::vector<NsPtr> placeholders;
        std::vector<xmlNodePtr> stack;
        for (xmlNodePtr n = first; n != end; n = n->next) stack.push_back(n);
        while (!stack.empty()) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            meter_.Add(kNodeBytes + (n->content ? kTextBytes + xmlStrlen(n->content) : 0));
            if (n->type == XML_TEXT_NODE) n->_private = FromEntity();
            if (n->type != XML_ELEMENT_NODE) continue;
            for (xmlAttrPtr a = n->properties; a; a = a->next) meter_.Add(kAttributeBytes);
            TakeNamespace(n, placeholders, line);
            for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
        }
    }

    // libxml2 parses an entity's text apart from the document: an element
    // whose namespace is declared outside the entity gets no namespace but
    // a placeholder declaration (no name) for its prefix. The placeholders
    // go, and the element takes the namespace in force where it now stands.
    void TakeNamespace(xmlNodePtr el, std::vector<NsPtr>& placeholders, int line)
    {
        bool placeholder = false;
        const xmlChar* prefix = nullptr;
        for (xmlNsPtr* p = &el->nsDef; *p;) {
            xmlNsPtr ns = *p;
            if (ns->href) {
                p = &ns->next;
                continue;
            }
            *p = ns->next;
            ns->next = nullptr;
            placeholders.emplace_back(ns);
            if (!placeholder) prefix = ns->prefix;
            placeholder = true;
        }
        if (el->ns && el->ns->href) return;
        const std::string name = reinterpret_cast<const char*>(el->name);
        if (el->ns) prefix = el->ns->prefix;
        else if (!placeholder && name.find(':') != std::string::npos)
            Fail("Namespace prefix " + name.substr(0, name.find(':')) + " on " + name.substr(name.find(':') + 1)
                     + " is not defined",
                 line);
        el->ns = xmlSearchNs(doc_, el, prefix);
        if (prefix && !el->ns)
            Fail("Namespace prefix " + std::string(reinterpret_cast<const char*>(prefix)) + " on " + name
                     + " is not defined",
                 line);
    }

    // The characters and nodes that one reference to ent produces.
    long long SizeOf(xmlEntityPtr ent, int line)
    {
        if (auto it = sizes_.find(ent); it != sizes_.end()) {
            if (it->second < 0) Fail("Detected an entity reference loop", line);
            return it->second;
        }
        sizes_[ent] = -1;
        long long total = ent->children ? 0 : (ent->content ? xmlStrlen(ent->content) : 0);
        std::vector<xmlNodePtr> stack;
        for (xmlNodePtr c = ent->children; c; c = c->next) stack.push_back(c);
        while (!stack.empty() && total <= kMaxEntityExpansion) {
            xmlNodePtr c = stack.back();
            stack.pop_back();
            ++total;
            if (c->type == XML_ENTITY_REF_NODE) {
                xmlEntityPtr inner = xmlGetDocEntity(doc_, c->name);
                if (inner) total += SizeOf(inner, line);
                continue;
            }
            if (c->content) total += xmlStrlen(c->content);
            if (c->type == XML_ELEMENT_NODE)
                for (xmlNodePtr k = c->children; k; k = k->next) stack.push_back(k);
        }
        if (total > kMaxEntityExpansion) total = kMaxEntityExpansion + 1;
        sizes_[ent] = total;
        return total;
    }

    void MergeAndDropText(xmlNodePtr parent)
    {
        for (xmlNodePtr n = parent->children; n;) {
            if (n->type != XML_TEXT_NODE) {
                n = n->next;
                continue;
            }
            bool fromEntity = n->_private == FromEntity();
            while (n->next && n->next->type == XML_TEXT_NODE) {
                xmlNodePtr next = n->next;
                fromEntity = fromEntity || next->_private == FromEntity();
                xmlNodeAddContent(n, next->content);
                Unlink(next);
            }
            n->_private = nullptr;
            xmlNodePtr after = n->next;
            if (!preserve_ && !fromEntity && IsWhiteSpaceOnly(n->content)) Unlink(n);
            n = after;
        }
    }

    xmlDocPtr doc_;
    bool preserve_;
    TreeMeter& meter_;
    const TreeBudget& budget_;
    long long expanded_ = 0;
    std::unordered_map<xmlEntityPtr, long long> sizes_;
};

} // namespace

// Reads the bytes in place and decodes only what it needs, so that quoting
// a line of a large file costs no copy of it.
WideString SourceLine(std::string_view bytes, const std::string& encoding, int line)
{
    if (line < 1) return WideString();
    bytes.remove_prefix(BomLength(bytes));
    // Enough UTF-8 for 40 characters, and one more to see where they end.
    constexpr size_t kEnough = 41 * 4;
    std::string src;
    const bool utf8 = encoding.empty() || strcasecmp(encoding.c_str(), "UTF-8") == 0;
    std::optional<Converter> converter;
    if (!utf8) converter.emplace("UTF-8", encoding.c_str());
    if (!converter || !*converter) {
        // UTF-8, or an encoding iconv does not know: the bytes as they are.
        size_t start = 0;
        for (int l = 1; l < line; ++l) {
            const size_t nl = bytes.find('\n', start);
            if (nl == std::string_view::npos) return WideString();
            start = nl + 1;
        }
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        src.assign(bytes.substr(start, std::min(end - start, kEnough)));
    } else {
        // Decoded piece by piece; only the wanted line is kept.
        int current = 1;
        bool done = false;
        char buf[4096];
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        auto take = [&](const char* p, size_t n) {
            for (size_t i = 0; i < n && !done; ++i) {
                if (p[i] == '\n') {
                    if (current == line) done = true;
                    ++current;
                } else if (current == line) {
                    src += p[i];
                    if (src.size() >= kEnough) done = true;
                }
            }
        };
        while (inLeft > 0 && !done) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            const size_t r = converter->Convert(&in, &inLeft, &o, &oLeft);
            take(buf, sizeof buf - oLeft);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                // Skip one undecodable byte and go on.
                take("\xEF\xBF\xBD", 3);
                ++in;
                --inLeft;
            }
        }
        if (current < line) return WideString();
    }
    WideString text = AnsiToWide(src);
    if (!text.empty() && text.back() == u'\r') text.pop_back();
    if (text.size() > 40) {
        text.resize(40);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return text;
}

void XmlDocFree::operator()(_xmlDoc* doc) const noexcept
{
    xmlFreeDoc(doc);
}

long long MemoryAvailable()
{
    long long room = std::numeric_limits<long long>::max();
    auto bound = [&room](long long r) { room = std::min(room, std::max(r, 0LL)); };
    if (const long long kib = KiBIn("/proc/meminfo", "MemAvailable:"); kib >= 0) bound(kib * 1024);
    rlimit limit{};
    const long long size = KiBIn("/proc/self/status", "VmSize:");
    if (size >= 0 && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(static_cast<long long>(limit.rlim_cur) - size * 1024);
    const long long data = KiBIn("/proc/self/status", "VmData:");
    if (data >= 0 && getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bound(static_cast<long long>(limit.rlim_cur) - data * 1024);
    // Control groups: version 2 limits each level of the hierarchy, version 1
    // the group of the memory controller.
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const size_t colon = line.find(':'), second = line.find(':', colon + 1);
        if (colon == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(colon + 1, second - colon - 1);
        std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            for (;;) {
                const std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
                const long long max = NumberIn(dir + "/memory.max"), current = NumberIn(dir + "/memory.current");
                if (max >= 0 && current >= 0) bound(max - current);
                if (path.size() <= 1) break;
                path.erase(std::max<size_t>(path.rfind('/'), 1));
            }
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            const std::string dir = "/sys/fs/cgroup/memory" + (path == "/" ? std::string() : path);
            const long long max = NumberIn(dir + "/memory.limit_in_bytes"),
                            current = NumberIn(dir + "/memory.usage_in_bytes");
            if (max >= 0 && current >= 0) bound(max - current);
        }
    }
    return room;
}

TreeBudget TreeBudget::Of(long long available)
{
    constexpr long long kReserve = 64 * kMiB;
    return {available, std::max(available - kReserve, 0LL) / 5 * 3};
}

XmlDocPtr ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace)
{
    return ParseXMLBytes(bytes, preserveWhiteSpace, TreeBudget::Of(MemoryAvailable()));
}

XmlDocPtr ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace, TreeBudget budget)
{
    InstallEntityLoader();

    const char* bomEncoding = EncodingFromBom(bytes);
    if (bomEncoding && std::strcmp(bomEncoding, "UTF-32") == 0) Fail("The file's encoding (UTF-32) is not supported", 1);

    FirstError first;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) Fail("Out of memory", 0);
    first.outer = ctxt.get();

    // No entity substitution, no DTD loading, no network, no size relief.
    const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES;
    XmlDocPtr doc;
    TreeMeter meter(budget.tree);
    ParseHooks hooks(ctxt.get(), preserveWhiteSpace, meter);
    {
        ErrorCapture capture(first);
        doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    bomEncoding, options));
    }
    if (meter.Over()) FailTreeTooLarge(budget);
    if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        std::string encoding = bomEncoding ? bomEncoding
                             : ctxt->encoding ? reinterpret_cast<const char*>(ctxt->encoding)
                                              : "";
        if (!first.seen) {
            first.message = "The document is not well-formed";
            first.line = ctxt->input ? ctxt->input->line : 0;
        }
        Fail(first.message, first.line, SourceLine(bytes, encoding, first.line));
    }
    if (hooks.ReferencedAnEntity()) TreeCleaner(doc.get(), preserveWhiteSpace, meter, budget).Run();
    return doc;
}

XmlDocPtr ParseXMLFile(const WideString& fileName, bool preserveWhiteSpace)
{
    const std::string path = WideToAnsi(fileName);
    const std::string quoted = "\"" + path + "\"";
    OpenedFile file = OpenRegularFile(path, kMaxDocumentBytes);
    switch (file.status) {
    case OpenedFile::Opened: break;
    case OpenedFile::NotFound: Fail("The file " + quoted + " was not found", 0);
    case OpenedFile::Folder: Fail("The file " + quoted + " cannot be read: it is a folder", 0);
    case OpenedFile::NotRegular: Fail("The file " + quoted + " cannot be read: it is not a regular file", 0);
    case OpenedFile::TooLarge: Fail("The file " + quoted + " is larger than 1 GiB", 0);
    case OpenedFile::Failed: Fail("The file " + quoted + " cannot be read: " + std::strerror(file.error), 0);
    }
    const int fd = file.fd.get();
    // Decided once, before the file takes its share.
    const long long available = MemoryAvailable();
    if (file.size > TreeBudget::Of(available).tree)
        FailTooLarge("its file alone takes " + MiB(file.size), available);

    std::string bytes;
    // Sized once from fstat; a file that has grown since is read on, within
    // the limit. The end is probed in a small buffer, so that a file that has
    // not grown is never copied to a larger one.
    bytes.resize(static_cast<size_t>(file.size));
    size_t total = 0;
    char probe[1 << 16];
    for (;;) {
        const bool full = total == bytes.size();
        char* to = full ? probe : bytes.data() + total;
        const ssize_t got = ::read(fd, to, full ? sizeof probe : bytes.size() - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("The file " + quoted + " cannot be read: " + std::strerror(errno), 0);
        }
        if (got == 0) break;
        if (full) bytes.append(probe, static_cast<size_t>(got));
        total += static_cast<size_t>(got);
        if (static_cast<long long>(total) > kMaxDocumentBytes)
            Fail("The file " + quoted + " is larger than 1 GiB", 0);
    }
    bytes.resize(total);
    return ParseXMLBytes(bytes, preserveWhiteSpace, TreeBudget::Of(available - static_cast<long long>(total)));
}
