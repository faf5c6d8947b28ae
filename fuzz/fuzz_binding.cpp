// Loads the input as a label description and reads everything the label
// report building reads, each value through its own walk from the document
// element; then changes the description a little and checks that the
// collections and the lookups still follow their rules. The binding's
// failures are expected; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "xml_LabelType.h"

namespace {

// The input goes into an in-memory file that the loader opens by name.
class InputFile {
public:
    InputFile() : fd_(memfd_create("description.xml", 0)), name_(u"/proc/self/fd/" + AsciiToWide(IntToStr(fd_))) {}
    const WideString& Write(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
        return name_;
    }

private:
    int fd_;
    WideString name_;
};

template <class F>
void Try(F read)
{
    try {
        read();
    } catch (const Exception&) {
    }
}

void ReadEverything(const IntfPtr<IXMLLabelDetailType>& d)
{
    Try([&] { d->GetPrinterDest(); });
    Try([&] { d->GetLabelHeight(); });
    Try([&] { d->GetLabelWidth(); });
    Try([&] { d->GetPrinterIndex(); });
    Try([&] { d->GetNoOfCopies(); });
    int32_t n = 0;
    Try([&] { n = d->GetNoOfLabels(); });
    for (int32_t i = 0; i < n; ++i) {
        Try([&] { d->GetLabelHeight(); });
        Try([&] { d->GetLabelWidth(); });
        int32_t m = 0;
        try {
            m = d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        } catch (const Exception&) {
            return;  // the first missing label ends the building
        }
        for (int32_t j = 0; j < m; ++j) {
            auto field = [&] { return d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(j); };
            Try([&] { WideToAnsi(field()->GetFieldValue()); });
            Try([&] { field()->GetFieldLeft(); });
            Try([&] { field()->GetFieldTop(); });
            Try([&] { field()->GetFieldFontSize(); });
            Try([&] { field()->GetFieldFontStyle()->GetUnderline(); });
            Try([&] { field()->GetFieldFontStyle()->GetBold(); });
            Try([&] { field()->GetFieldFontStyle()->GetItalic(); });
            int32_t autoSize = 1;
            Try([&] { autoSize = field()->GetFieldAutoSize(); });
            if (autoSize == 0) {
                Try([&] { field()->GetFieldHeight(); });
                Try([&] { field()->GetFieldWidth(); });
            }
        }
    }
}

// The lookup rule, walked the slow way: the first element child whose
// qualified or local name is name, in the parent's namespace if it has one.
IXMLNode* FirstByRule(IXMLNode* parent, const WideString& name)
{
    auto children = parent->GetChildNodes();
    const WideString parentNs = parent->GetNamespaceURI();
    for (int32_t i = 0; i < children->GetCount(); ++i) {
        auto c = children->Get(i);
        if (c->GetNodeType() != TNodeType::ntElement) continue;
        if (!parentNs.empty()) {
            WideString ns = c->GetNamespaceURI();
            if (ns.size() != parentNs.size()) continue;
            bool same = true;
            for (size_t k = 0; k < ns.size() && same; ++k) {
                auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch; };
                same = lower(ns[k]) == lower(parentNs[k]);
            }
            if (!same) continue;
        }
        if (c->GetNodeName() == name || c->GetLocalName() == name) return c.get();
    }
    return nullptr;
}

// The items of a collection are exactly the children that answer its item
// interface and whose local name is the item tag, in document order.
template <class Item, class List>
void CheckItems(IXMLNode* parent, const IntfPtr<List>& items, const WideString& tag)
{
    auto children = parent->GetChildNodes();
    int32_t k = 0;
    for (int32_t i = 0; i < children->GetCount(); ++i) {
        auto c = children->Get(i);
        if (c->GetNodeType() != TNodeType::ntElement || c->GetLocalName() != tag || !TryQuery<Item>(c)) continue;
        if (k >= items->GetItemCount() || items->GetNode(k).get() != c.get()) __builtin_trap();
        ++k;
    }
    if (k != items->GetItemCount()) __builtin_trap();
}

void CheckLookups(IXMLNode* parent)
{
    for (const char16_t* name : {u"NoOfLabels", u"LabelHeight", u"PrintLabelInfo", u"FieldValue", u"p:NoOfLabels"}) {
        auto found = parent->GetChildNodes()->FindNode(name);
        if (found.get() != FirstByRule(parent, name)) __builtin_trap();
    }
}

// Changes the description in ways chosen by seed, checking after each step
// that the collections and the lookups still follow the rules.
void MutateAndCheck(const IntfPtr<IXMLLabelDetailType>& d, uint32_t seed)
{
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    auto labels = d->GetPrintLabelInfo();
    auto node = IntfCast<IXMLNode>(d);
    for (int step = 0; step < 8; ++step) {
        const int32_t children = node->GetChildNodes()->GetCount();
        const int32_t count = labels->GetItemCount();
        Try([&] {
            switch (next() % 7) {
            case 0: labels->Insert(static_cast<int32_t>(next() % (children + 3)) - 1); break;
            case 1: labels->Add(); break;
            case 2: labels->Delete(static_cast<int32_t>(next() % (count + 1))); break;
            case 3: d->SetLabelHeight(static_cast<int32_t>(next())); break;
            case 4: node->AddChild(next() % 2 ? u"NoOfLabels" : u"LabelHeight", static_cast<int32_t>(next() % (children + 1))); break;
            case 5: labels->Remove(node->GetChildNodes()->Get(static_cast<int32_t>(next() % (children + 1))).get()); break;
            default: {
                auto fields = labels->GetItem(static_cast<int32_t>(next() % (count + 1)))->GetLabelField();
                fields->Insert(static_cast<int32_t>(next() % 4) - 1)->SetFieldValue(u"x");
                CheckItems<IXMLLabelFieldType>(IntfCast<IXMLNode>(labels->GetItem(0)).get(), labels->GetItem(0)->GetLabelField(), u"LabelField");
                break;
            }
            }
        });
        CheckItems<IXMLPrintLabelInfoType>(node.get(), labels, u"PrintLabelInfo");
        CheckLookups(node.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile input;
    const WideString& name = input.Write(data, size);
    IntfPtr<IXMLLabelDetailType> detail;
    try {
        detail = LoadLabelDetail(name);
    } catch (const Exception&) {
        return 0;
    }
    if (!detail) __builtin_trap();
    ReadEverything(detail);
    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
    try {
        MutateAndCheck(detail, seed);
    } catch (const Exception&) {
    }
    return 0;
}
