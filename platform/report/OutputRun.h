// The output run shared by Print and Preview: margin check, busy flag,
// printer settings, bands in creation order placed on pages, the pages handed
// to a sink. Print and Preview differ only in the sink.
#pragma once

#include <functional>

#include <QString>

#include "ReportPages.h"

class TQuickRep;
class TQRStringsBand;
class TQRStandardPreview;
class CupsDestinations;

// Receives the pages of a run as they are finished.
class PageSink {
public:
    virtual ~PageSink() = default;
    // `number` counts from 1.
    virtual void EmitPage(const PageItems& items, int number) = 0;
    // Asked after every band; true stops the run.
    virtual bool Cancelled() { return false; }
    virtual void Progress(int /*done*/, int /*total*/) {}
};

// Appends the records of one band: its white rectangle and its labels,
// relative to the band's top left corner at (left, top). A band of height 0
// draws nothing.
void AppendBandItems(PageItems& items, PageSet& fonts, const TQRStringsBand& band,
                     double left, double top, double width);

// Places the report's bands on pages of the given paper length (tenths of a
// mm; bands are as wide as the page less its margins) and hands each page to
// `sink`. Returns the number of pages made.
int PlaceBands(TQuickRep& report, double paperLength, PageSet& fonts, PageSink& sink);

class ReportRunner {
public:
    static void Print(TQuickRep& report);
    static void Preview(TQuickRep& report);

    // Paints the report's pages, within the printer settings' page range,
    // into a PDF of the given paper; the report's settings are used as by
    // Print. Returns the number of pages written (no file when 0).
    static int WritePdf(TQuickRep& report, const QString& fileName, double paperWidth, double paperLength);

private:
    static void CheckMargins(TQuickRep& report);
    static int ResolvePrinter(TQuickRep& report, const CupsDestinations& printers);
};
