// A label report as the front end builds it, and helpers to reach the
// preview window while Preview runs its own event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>

#include "QuickRpt.h"

class TQRStandardPreview;

struct LabelReport {
    // One forced-page band of the given size in millimetres with one
    // auto-sized label at (left, top) pixels.
    TQRStringsBand* AddLabel(const std::string& caption, double widthMm, double heightMm, int left, int top);

    QObject owner;  // owns bands and labels, as the main window does
    TQuickRep report;
};

// Runs `action` once a preview window that has not been handed out before is
// open (and, when `finished`, has made all its pages). Fails the test when
// none appears within 20 seconds.
void OnPreviewReady(std::function<void(TQRStandardPreview*)> action, bool finished = true);

// Preview windows that are open and not closed.
std::vector<TQRStandardPreview*> OpenPreviews();

// Expects `action` to throw EPrinter with exactly `message`.
void ExpectPrinterError(const std::function<void()>& action, const char* message);
