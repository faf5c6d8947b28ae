// Closes each preview window as soon as it shows, noting what was on the
// screen at that moment.
#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>

#include "QRPreview.h"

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

    int Seen() const { return seen_; }

private:
    void CloseOpenPreview()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = dynamic_cast<TQRStandardPreview*>(w);
            if (!preview || !preview->isVisible() || closing_)
                continue;
            ++seen_;
            closing_ = true;
            if (whileOpen)
                whileOpen(*preview);
            preview->close();
            closing_ = false;
            return;
        }
    }

    QTimer timer_;
    int seen_ = 0;
    bool closing_ = false;
};
