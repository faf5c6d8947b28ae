// Fuzz target: a label description loaded with LoadLabelDetail, then read
// through the walks of the label report building. Failures of the binding
// (exceptions derived from Exception) are expected; anything else is a
// finding.
#include <cstdint>
#include <cstdio>

#include "FuzzInput.h"
#include "xml_LabelType.h"

namespace {

FuzzInputFile& Input()
{
    static FuzzInputFile file(".xml");
    return file;
}

IntfPtr<IXMLLabelFieldType> Field(IXMLLabelDetailType* detail, int i, int j)
{
    return detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(j);
}

volatile size_t gSink;

void Use(int32_t v) { gSink = gSink + static_cast<size_t>(v); }
void Use(const WideString& s) { gSink = gSink + WideToAnsi(s).size(); }

// The reads of one "Get Print Info" run, in its order; the first failure
// ends the run.
void ReportWalk(IXMLLabelDetailType* detail)
{
    Use(detail->GetPrinterDest());
    const int32_t height = detail->GetLabelHeight();
    const int32_t width = detail->GetLabelWidth();
    Use(height + width);
    Use(detail->GetPrinterIndex());
    Use(detail->GetNoOfCopies());
    const int32_t labels = detail->GetNoOfLabels();
    for (int32_t i = 0; i < labels; ++i) {
        Use(detail->GetLabelHeight());
        Use(detail->GetLabelWidth());
        const int32_t fields = detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        for (int32_t j = 0; j < fields; ++j) {
            Use(Field(detail, i, j)->GetFieldValue());
            Use(Field(detail, i, j)->GetFieldLeft());
            Use(Field(detail, i, j)->GetFieldTop());
            Use(Field(detail, i, j)->GetFieldFontSize());
            Use(Field(detail, i, j)->GetFieldFontStyle()->GetUnderline());
            Use(Field(detail, i, j)->GetFieldFontStyle()->GetBold());
            Use(Field(detail, i, j)->GetFieldFontStyle()->GetItalic());
            if (Field(detail, i, j)->GetFieldAutoSize() == 0) {
                Use(Field(detail, i, j)->GetFieldHeight());
                Use(Field(detail, i, j)->GetFieldWidth());
            }
        }
    }
}

template <class F>
void Tolerant(F read)
{
    try {
        read();
    } catch (const Exception&) {
    }
}

// Every value of every label and field, each failure caught on its own, so
// that reads after a failure and of auto-created elements are reached too.
void FullWalk(IXMLLabelDetailType* detail)
{
    Tolerant([&] { Use(detail->GetNoOfLabels()); });
    Tolerant([&] { Use(detail->GetNoOfCopies()); });
    Tolerant([&] { Use(detail->GetPrinterIndex()); });
    Tolerant([&] { Use(detail->GetPrinterDest()); });
    Tolerant([&] { Use(detail->GetLabelFormat()); });
    Tolerant([&] { Use(detail->GetLabelHeight()); });
    Tolerant([&] { Use(detail->GetLabelWidth()); });
    const int32_t labels = detail->GetPrintLabelInfo()->GetItemCount();
    for (int32_t i = 0; i < labels; ++i) {
        const int32_t fields = detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        for (int32_t j = 0; j < fields; ++j) {
            auto field = Field(detail, i, j);
            Tolerant([&] { Use(field->GetFieldCode()); });
            Tolerant([&] { Use(field->GetFieldValue()); });
            Tolerant([&] { Use(field->GetFieldLeft()); });
            Tolerant([&] { Use(field->GetFieldTop()); });
            Tolerant([&] { Use(field->GetFieldFontSize()); });
            Tolerant([&] { Use(field->GetFieldFontStyle()->GetUnderline()); });
            Tolerant([&] { Use(field->GetFieldFontStyle()->GetBold()); });
            Tolerant([&] { Use(field->GetFieldFontStyle()->GetItalic()); });
            Tolerant([&] { Use(field->GetFieldAutoSize()); });
            Tolerant([&] { Use(field->GetFieldHeight()); });
            Tolerant([&] { Use(field->GetFieldWidth()); });
        }
        // One past the end must fail, not read.
        Tolerant([&] { detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(fields); });
    }
    Tolerant([&] { detail->GetPrintLabelInfo()->GetItem(labels); });
    Tolerant([&] { detail->GetPrintLabelInfo()->GetItem(-1); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = Input().Write(data, size);
    const WideString name = AnsiToWide(path);
    try {
        IntfPtr<IXMLLabelDetailType> detail = LoadLabelDetail(name);
        Tolerant([&] { ReportWalk(detail.get()); });
        FullWalk(detail.get());
    } catch (const Exception&) {
    }
    return 0;
}
