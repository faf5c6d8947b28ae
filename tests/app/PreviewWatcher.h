// Closes each preview window once its run has ended (the report is no longer
// making pages), noting what it showed and what was on the screen then.
#pragma once

#include <functional>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "QRPreview.h"
#include "QuickRpt.h"

class PreviewWatcher {
public:
    // Runs while the preview window is open, before it is closed.
    std::function<void(TQRStandardPreview&)> whileOpen;

    PreviewWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { CloseOpenPreview(); });
        timer_.start();
    }

    int Seen() const { return static_cast<int>(pages_.size()); }
    // The number of pages each preview showed, in the order they closed.
    const std::vector<int>& Pages() const { return pages_; }

private:
    void CloseOpenPreview()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = dynamic_cast<TQRStandardPreview*>(w);
            if (!preview || !preview->isVisible() || closing_)
                continue;
            if (preview->Running())
                continue;
            closing_ = true;
            pages_.push_back(preview->PageCount());
            if (whileOpen)
                whileOpen(*preview);
            preview->close();
            closing_ = false;
            return;
        }
    }

    QTimer timer_;
    std::vector<int> pages_;
    bool closing_ = false;
};
