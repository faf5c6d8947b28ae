/*
 * Builds bands under the report and labels on them; each is constructed with owner, then given its
 * place by SetParent: bands in the report, labels in their band.
 */
#include "LabelReport.h"

TQRStringsBand* LabelReport::AddBand(const BandShape& shape)
{
    auto* band = new TQRStringsBand(&owner);
    band->SetParent(&report);
    for (int i = 0; i < shape.entries; ++i)
        band->Items().append(QString::number(i));
    band->SetForceNewPage(shape.forceNewPage);
    band->Size().SetHeight(shape.heightMm);
    // A width of 0, the default of BandShape, sets nothing, so the band keeps the width it already
    // has.
    if (shape.widthMm > 0)
        band->Size().SetWidth(shape.widthMm);
    return band;
}

TQRLabel* LabelReport::AddLabel(TQRStringsBand* band, const std::string& caption, int left, int top)
{
    auto* label = new TQRLabel(&owner);
    label->SetParent(band);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}

TQRStringsBand* LabelReport::AddLabel(const std::string& caption, double widthMm, double heightMm, int left, int top)
{
    TQRStringsBand* band = AddBand({.heightMm = heightMm, .widthMm = widthMm});
    AddLabel(band, caption, left, top);
    return band;
}
