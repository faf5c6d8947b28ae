/*
 * Finds preview windows among the application's top-level widgets and waits for one with an event
 * filter. OnPreviewReady returns at once; its action runs later, from the event loop then running.
 */
#include "Previews.h"

#include <memory>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "QRPreview.h"
#include "WindowCatcher.h"

std::vector<TQRStandardPreview*> OpenPreviews()
{
    std::vector<TQRStandardPreview*> result;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TQRStandardPreview*>(w); p && p->isVisible() && !p->Closed())
            result.push_back(p);
    return result;
}

void OnPreviewReady(std::function<void(TQRStandardPreview*)> action, bool finished)
{
    // Holds the catcher and its deadline; goes once a window is handed out.
    auto* watch = new QObject(QCoreApplication::instance());
    // Shared by all copies of the condition: once one window is accepted, a second is refused even
    // while watch still awaits deletion.
    auto taken = std::make_shared<bool>(false);
    auto* catcher = new WindowCatcher<TQRStandardPreview>(
        [watch, action](TQRStandardPreview& p) {
            // Deferred because the catcher, a child of watch, is still executing this action;
            // deleting watch also cancels the timeout.
            watch->deleteLater();
            action(&p);
        },
        [finished, taken](TQRStandardPreview& p) {
            // Marked on the window itself: another test's catcher may be waiting too.
            if (*taken || p.Closed() || p.property("handedToTest").toBool() || (finished && !p.Finished()))
                return false;
            p.setProperty("handedToTest", true);
            return *taken = true;
        });
    catcher->setParent(watch);
    QTimer::singleShot(20000, watch, [watch] {
        ADD_FAILURE() << "no preview window appeared";
        watch->deleteLater();
        for (TQRStandardPreview* p : OpenPreviews())
            p->close();
    });
}
