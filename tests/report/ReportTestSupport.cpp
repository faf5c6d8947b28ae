#include "ReportTestSupport.h"

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "QRPreview.h"

TQRStringsBand* LabelReport::AddLabel(const std::string& caption, double widthMm, double heightMm, int left, int top)
{
    auto* band = new TQRStringsBand(&owner);
    band->SetParent(&report);
    band->Items().append(QString::number(report.Bands().size() - 1));
    band->SetForceNewPage(true);
    band->Size().SetHeight(heightMm);
    band->Size().SetWidth(widthMm);
    auto* label = new TQRLabel(&owner);
    label->SetParent(band);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return band;
}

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
    auto* timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, action, finished] {
        for (TQRStandardPreview* p : OpenPreviews()) {
            // Marked on the window itself: a new window may reuse an old one's address.
            if (p->property("handedToTest").toBool() || (finished && !p->Finished()))
                continue;
            p->setProperty("handedToTest", true);
            timer->stop();
            timer->deleteLater();
            action(p);
            return;
        }
        if (clock->elapsed() > 20000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no preview window appeared";
            for (TQRStandardPreview* p : OpenPreviews())
                p->close();
        }
    });
    timer->start(0);
}

void ExpectPrinterError(const std::function<void()>& action, const char* message)
{
    EXPECT_FAILS_WITH(EPrinter, message, action());
}
