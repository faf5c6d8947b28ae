// Catches windows of one class as they are shown, without looking for them
// on a timer: an event filter on the application notes each window of the
// class when it is shown, and hands it on once a condition holds for it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

template <class W>
class WindowCatcher : public QObject {
public:
    // `take` is asked on every event while a shown window waits; once it
    // returns true the window is no longer this catcher's to watch, and
    // `action` gets it from the event loop then running (the window's own,
    // for a dialog), not from inside the event that was being delivered.
    // Windows already shown when the catcher is made wait as well.
    WindowCatcher(std::function<void(W&)> action, std::function<bool(W&)> take)
        : action_(std::move(action)), take_(std::move(take))
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<W*>(w); window && window->isVisible())
                waiting_.push_back(window);
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Every window of the class, as soon as it is shown.
    explicit WindowCatcher(std::function<void(W&)> action)
        : WindowCatcher(std::move(action), [](W&) { return true; })
    {
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType())
            if (auto* window = qobject_cast<W*>(object); window && window->isWindow())
                waiting_.push_back(window);
        if (!waiting_.empty() && !checking_)
            Check();
        return false;
    }

private:
    void Check()
    {
        checking_ = true;  // `take` may cause events of its own
        std::vector<QPointer<QWidget>> waiting;
        waiting.swap(waiting_);
        for (const QPointer<QWidget>& w : waiting) {
            // Cast each time: a window being destroyed is of its class no more.
            W* window = qobject_cast<W*>(w.data());
            if (!window || !window->isVisible())
                continue;
            if (!take_(*window)) {
                waiting_.push_back(w);
                continue;
            }
            QMetaObject::invokeMethod(
                this, [this, w] {
                    if (W* window = qobject_cast<W*>(w.data()); window && window->isVisible())
                        action_(*window);
                },
                Qt::QueuedConnection);
        }
        checking_ = false;
    }

    std::function<void(W&)> action_;
    std::function<bool(W&)> take_;
    std::vector<QPointer<QWidget>> waiting_;  // shown, not yet taken
    bool checking_ = false;
};
