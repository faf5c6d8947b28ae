// Answers the message boxes that a test provokes: records each one and
// presses its OK button.
#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

    MessageBoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }

    const std::vector<SeenMessageBox>& Seen() const { return seen_; }

private:
    void Answer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            SeenMessageBox seen{box->text(), box->windowTitle(), box->icon(), {}};
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            seen_.push_back(seen);
            if (whileOpen)
                whileOpen(*box);
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            return;
        }
    }

    QTimer timer_;
    std::vector<SeenMessageBox> seen_;
};
