// Loads the input as a label description and reads everything the label
// report building reads, each value through its own walk from the document
// element. The binding's failures are expected; anything else is a finding.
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
    return 0;
}
