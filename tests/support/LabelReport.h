// A label report as the front end builds it: forced-page bands of one label.
#pragma once

#include <string>

#include <QObject>

#include "QuickRpt.h"

struct BandShape {
    double heightMm = 30;
    bool forceNewPage = true;
    int entries = 1;
    double widthMm = 0;  // 0: as wide as the page less its margins
};

struct LabelReport {
    // A band at the end of the report.
    TQRStringsBand* AddBand(const BandShape& shape = {});
    // A label on `band` at (left, top) pixels.
    TQRLabel* AddLabel(TQRStringsBand* band, const std::string& caption, int left, int top);
    // One forced-page band of the given size in millimetres with one
    // auto-sized label at (left, top) pixels.
    TQRStringsBand* AddLabel(const std::string& caption, double widthMm, double heightMm, int left, int top);

    QObject owner;  // owns bands and labels, as the main window does
    TQuickRep report;
};
