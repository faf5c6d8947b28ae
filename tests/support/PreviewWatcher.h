// Closes each preview window once its run has ended (the report is no longer
// making pages), noting what it showed and what was on the screen then.
#pragma once

#include <functional>
#include <vector>

#include "QRPreview.h"
#include "WindowCatcher.h"

class PreviewWatcher {
public:
    // Runs while the preview window is open, before it is closed.
    std::function<void(TQRStandardPreview&)> whileOpen;

    int Seen() const { return static_cast<int>(pages_.size()); }
    // The number of pages each preview showed, in the order they closed.
    const std::vector<int>& Pages() const { return pages_; }

private:
    void Close(TQRStandardPreview& preview)
    {
        pages_.push_back(preview.PageCount());
        if (whileOpen)
            whileOpen(preview);
        preview.close();
    }

    std::vector<int> pages_;
    WindowCatcher<TQRStandardPreview> catcher_{[this](TQRStandardPreview& p) { Close(p); },
                                               [](TQRStandardPreview& p) { return !p.Running(); }};
};
