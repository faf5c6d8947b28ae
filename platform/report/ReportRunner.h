// The output run shared by Print and Preview, on top of the report layer:
// margin check, busy scope, printer settings, bands in creation order placed
// on pages, the pages handed to a sink. Print and Preview differ only in the
// sink: the PDF that goes to CUPS, or the preview window.
#pragma once

#include <QString>

#include "PageSet.h"

class TQuickRep;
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
};
