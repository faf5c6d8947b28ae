#include "XMLParse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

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
    bool seen = false;
    std::string message;
    int line = 0;
};

void RecordError(void* data, xmlErrorPtr error)
{
    auto* first = static_cast<FirstError*>(data);
    if (first->seen || !error || error->level < XML_ERR_ERROR) return;
    first->seen = true;
    first->message = error->message ? error->message : "";
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == '\r'))
        first->message.pop_back();
    first->line = error->line;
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

struct DocDeleter {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

struct CtxtDeleter {
    void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
};

// The encoding that a byte-order mark names, or nullptr.
const char* EncodingFromBom(std::string_view bytes)
{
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

// The bytes as UTF-8, for quoting a source line; invalid input becomes U+FFFD later.
std::string ToUtf8(std::string_view bytes, const std::string& encoding)
{
    if (encoding.empty() || strcasecmp(encoding.c_str(), "UTF-8") == 0) return std::string(bytes);
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    std::string out;
    std::vector<char> buf(4096);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = buf.size();
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Skip one undecodable byte and go on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// The first 40 characters of line number `line` (1 is the first).
WideString SourceLine(std::string_view bytes, const std::string& encoding, int line)
{
    if (line < 1) return WideString();
    const std::string text = ToUtf8(bytes.substr(BomLength(bytes)), encoding);
    size_t start = 0;
    for (int l = 1; l < line; ++l) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) return WideString();
        start = nl + 1;
    }
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    WideString src = AnsiToWide(std::string_view(text).substr(start, end - start));
    if (!src.empty() && src.back() == u'\r') src.pop_back();
    if (src.size() > 40) {
        src.resize(40);
        if (src.back() >= 0xD800 && src.back() <= 0xDBFF) src.pop_back();
    }
    return src;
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

// Keeps the parser from making text nodes of white space only, which would
// be dropped afterwards anyway: white space that does not continue a text is
// held back and handed on only when more text or a reference follows it. The
// pass after parsing still drops whatever white-space-only node remains.
class WhiteSpaceFilter {
public:
    explicit WhiteSpaceFilter(xmlParserCtxtPtr ctxt) : sax_(*ctxt->sax)
    {
        ctxt->_private = this;
        xmlSAXHandler& h = *ctxt->sax;
        h.characters = Characters;
        h.ignorableWhitespace = Characters;
        h.reference = Reference;
        h.startElementNs = StartElementNs;
        h.endElementNs = EndElementNs;
        h.comment = Comment;
        h.processingInstruction = ProcessingInstruction;
        h.cdataBlock = CDataBlock;
    }

private:
    static WhiteSpaceFilter& Of(void* ctx) { return *static_cast<WhiteSpaceFilter*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

    void Flush(void* ctx)
    {
        if (pending_.empty()) return;
        sax_.characters(ctx, reinterpret_cast<const xmlChar*>(pending_.data()), static_cast<int>(pending_.size()));
        pending_.clear();
    }

    static void Characters(void* ctx, const xmlChar* ch, int len)
    {
        WhiteSpaceFilter& f = Of(ctx);
        // Text and references merge with what follows them once entities are replaced.
        xmlNodePtr node = static_cast<xmlParserCtxtPtr>(ctx)->node;
        const bool continuesText =
            node && node->last && (node->last->type == XML_TEXT_NODE || node->last->type == XML_ENTITY_REF_NODE);
        if (!continuesText && IsWhiteSpaceOnly(ch, len)) {
            f.pending_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
            return;
        }
        f.Flush(ctx);
        f.sax_.characters(ctx, ch, len);
    }
    static void Reference(void* ctx, const xmlChar* name)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.Flush(ctx);
        if (f.sax_.reference) f.sax_.reference(ctx, name);
    }
    static void StartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                               int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                               const xmlChar** attributes)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.pending_.clear();
        f.sax_.startElementNs(ctx, localname, prefix, URI, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                              attributes);
    }
    static void EndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.pending_.clear();
        f.sax_.endElementNs(ctx, localname, prefix, URI);
    }
    static void Comment(void* ctx, const xmlChar* value)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.pending_.clear();
        if (f.sax_.comment) f.sax_.comment(ctx, value);
    }
    static void ProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.pending_.clear();
        if (f.sax_.processingInstruction) f.sax_.processingInstruction(ctx, target, data);
    }
    static void CDataBlock(void* ctx, const xmlChar* value, int len)
    {
        WhiteSpaceFilter& f = Of(ctx);
        f.pending_.clear();
        if (f.sax_.cdataBlock) f.sax_.cdataBlock(ctx, value, len);
    }

    xmlSAXHandler sax_;  // the parser's own callbacks
    std::string pending_;
};

// Replaces references to internal entities of the internal subset by copies
// of their content, merges the text nodes that meet, and drops text nodes of
// white space only. Refuses references to any other entity and expansions
// beyond kMaxEntityExpansion characters.
class TreeCleaner {
public:
    TreeCleaner(xmlDocPtr doc, bool preserveWhiteSpace) : doc_(doc), preserve_(preserveWhiteSpace) {}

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
        if (ent && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY)
            return Splice(ref, xmlNewDocText(doc_, ent->content));
        if (!ent || ent->etype != XML_INTERNAL_GENERAL_ENTITY)
            Fail(std::string("Reference to an entity that is not declared in the document itself: ")
                     + reinterpret_cast<const char*>(ref->name),
                 line);
        expanded_ += SizeOf(ent, line);
        if (expanded_ > kMaxEntityExpansion)
            Fail("Entity references expand to more than " + std::to_string(kMaxEntityExpansion) + " characters", line);

        if (ent->children) return Splice(ref, xmlDocCopyNodeList(doc_, ent->children));
        if (ent->content && *ent->content) {
            if (std::strpbrk(reinterpret_cast<const char*>(ent->content), "<&"))
                Fail(std::string("Entity cannot be replaced: ") + reinterpret_cast<const char*>(ref->name), line);
            return Splice(ref, xmlNewDocText(doc_, ent->content));
        }
        return Splice(ref, nullptr);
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
            while (n->next && n->next->type == XML_TEXT_NODE) {
                xmlNodePtr next = n->next;
                xmlNodeAddContent(n, next->content);
                Unlink(next);
            }
            xmlNodePtr after = n->next;
            if (!preserve_ && IsWhiteSpaceOnly(n->content)) Unlink(n);
            n = after;
        }
    }

    xmlDocPtr doc_;
    bool preserve_;
    long long expanded_ = 0;
    std::unordered_map<xmlEntityPtr, long long> sizes_;
};

} // namespace

_xmlDoc* ParseXMLBytes(std::string_view bytes, bool preserveWhiteSpace)
{
    InstallEntityLoader();

    FirstError first;
    std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) Fail("Out of memory", 0);

    // No entity substitution, no DTD loading, no network, no size relief.
    const int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES;
    const char* bomEncoding = EncodingFromBom(bytes);
    DocPtr doc;
    std::optional<WhiteSpaceFilter> filter;
    if (!preserveWhiteSpace) filter.emplace(ctxt.get());
    {
        ErrorCapture capture(first);
        doc.reset(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    bomEncoding, options));
    }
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
    TreeCleaner(doc.get(), preserveWhiteSpace).Run();
    return doc.release();
}

_xmlDoc* ParseXMLFile(const WideString& fileName, bool preserveWhiteSpace)
{
    const std::string path = WideToAnsi(fileName);
    const std::string quoted = "\"" + path + "\"";
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) Fail("The file " + quoted + " was not found", 0);
        Fail("The file " + quoted + " cannot be read: " + std::strerror(errno), 0);
    }
    if (S_ISDIR(st.st_mode)) Fail("The file " + quoted + " cannot be read: it is a folder", 0);
    if (st.st_size > kMaxDocumentBytes) Fail("The file " + quoted + " is larger than 1 GiB", 0);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) Fail("The file " + quoted + " cannot be read: " + std::strerror(errno), 0);
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
    // The file may have grown since stat; read the rest, within the limit.
    char more[1 << 16];
    size_t got = 0;
    while (!std::ferror(f.get()) && (got = std::fread(more, 1, sizeof more, f.get())) > 0) {
        bytes.append(more, got);
        if (static_cast<long long>(bytes.size()) > kMaxDocumentBytes)
            Fail("The file " + quoted + " is larger than 1 GiB", 0);
    }
    if (std::ferror(f.get())) Fail("The file " + quoted + " cannot be read", 0);
    f.reset();
    return ParseXMLBytes(bytes, preserveWhiteSpace);
}
