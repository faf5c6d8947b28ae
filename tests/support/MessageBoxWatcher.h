// Answers the message boxes that a test provokes: records each one as it is
// shown and presses its OK button.
#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QMessageBox>

#include "WindowCatcher.h"

struct SeenMessageBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

class MessageBoxWatcher {
public:
    // Runs while the box is open, before it is answered.
    std::function<void(QMessageBox&)> whileOpen;

    const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
    void Answer(QMessageBox& box)
    {
        SeenMessageBox seen{box.text(), box.windowTitle(), box.icon(), {}};
        for (QAbstractButton* b : box.buttons())
            seen.buttons << b->text();
        seen_.push_back(seen);
        if (whileOpen)
            whileOpen(box);
        box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok)->click() : box.reject();
    }

    std::vector<SeenMessageBox> seen_;
    WindowCatcher<QMessageBox> catcher_{[this](QMessageBox& box) { Answer(box); }};
};
