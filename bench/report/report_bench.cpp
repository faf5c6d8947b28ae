// Report output figures: placing bands, Print against a bare QPdfWriter, and
// the memory a preview holds per page.
//
// Print is measured up to the job handed to CUPS when the system (or
// CUPS_SERVER) has a default printer, otherwise up to the finished PDF.
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <functional>
#include <memory>

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include "CupsPrinting.h"
#include "ReportRunner.h"
#include "QRPreview.h"
#include "QuickRpt.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a single run on the monotonic clock, so a change of the system time cannot distort it.
// There is no warm-up and no averaging, and an exception from work passes straight through.
double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes in blocks that glibc's malloc has handed out, over its arenas. One reading means little
// here; PreviewMemory uses the difference of two.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

const char* kTexts[5] = {"Article 4711", "Blue cheese 250 g", "EUR 3.49", "Best before 2027-01-31", "Shelf B-17"};

// Builds count bands of five labels each. Members are destroyed in reverse order, so report goes
// before owner, the object that each band and label was constructed with.
struct Labels {
    explicit Labels(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* band = new TQRStringsBand(&owner);
            band->SetParent(&report);
            band->Items().append(QString::number(i));
            // One page per band makes the page count equal to count, the number that Printing
            // divides its times by.
            band->SetForceNewPage(true);
            band->Size().SetHeight(30);
            band->Size().SetWidth(50);
            for (int k = 0; k < 5; ++k) {
                auto* label = new TQRLabel(&owner);
                label->SetParent(band);
                label->SetCaption(kTexts[k]);
                label->SetLeft(4);
                // Tops come out as 4, 24, 44, 64 and 84.
                label->SetTop(4 + 20 * k);
                label->Font().SetSize(k == 0 ? 10 : 8);
            }
        }
        // The page size is set once all bands exist, so the time measured by PlacingBands includes
        // what this change costs with every band in place.
        report.Page().SetLength(30);
        report.Page().SetWidth(50);
    }
    QObject owner;
    TQuickRep report;
};

void BarePdf(const QString& file, int pages)
{
    QPdfWriter writer(file);
    // At 1200 dots per inch the baselines used below, 200 to 1200 in steps of 250, end 25.4 mm
    // down a page 30 mm high, so all five texts fit.
    writer.setResolution(1200);
    QPageLayout layout(QPageSize(QSizeF(50, 30), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(layout);
    // Declared after writer and therefore destroyed first, which ends the painting and completes
    // the PDF before the caller's timer stops.
    QPainter painter(&writer);
    QFont big(QStringLiteral("MS Sans Serif"));
    big.setPointSize(10);
    QFont small(QStringLiteral("MS Sans Serif"));
    small.setPointSize(8);
    for (int p = 0; p < pages; ++p) {
        // QPdfWriter opens with a page already started, so a break is needed only between pages.
        if (p > 0)
            writer.newPage();
        for (int k = 0; k < 5; ++k) {
            painter.setFont(k == 0 ? big : small);
            painter.drawText(QPointF(50, 200 + 250 * k), QString::fromLatin1(kTexts[k]));
        }
    }
}

void PlacingBands()
{
    std::printf("Placing bands (5 labels each), then setting the page size:\n");
    for (int n : {10000, 100000}) {
        std::optional<Labels> labels;
        const double seconds = Seconds([&] {
            // Construction happens inside the timed call. Asking the last band for its position is
            // timed too, so placing that was put off until then would still be counted.
            labels.emplace(n);
            (void)labels->report.Bands().back()->NativeTop();
        });
        // Destruction stays outside the timing, and the memory is released before the next, larger
        // run.
        labels.reset();
        std::printf("  %7d bands: %8.1f ms, %6.2f us per band\n", n, seconds * 1e3, seconds * 1e6 / n);
    }
}

void Printing()
{
    bool toCups = false;
    {
        CupsDestinations printers;
        // A printer list without a default is not enough, since Print is called below without
        // naming a destination.
        toCups = printers.Count() > 0 && printers.DefaultIndex() >= 0;
    }
    std::printf("Print, one band of 5 labels per page, %s, against a bare QPdfWriter drawing the same texts:\n",
                toCups ? "up to the job handed to CUPS" : "up to the finished PDF (no default printer)");
    QTemporaryDir dir;
    for (int n : {1000, 10000, 50000}) {
        // The report is built before either timer starts, so both figures cover output alone.
        Labels labels(n);
        const double bare = Seconds([&] { BarePdf(dir.filePath("bare.pdf"), n); });
        const double ours = Seconds([&] {
            if (toCups)
                labels.report.Print();
            else
                ReportRunner::WritePdf(labels.report, dir.filePath("ours.pdf"), 500, 300);
        });
        std::printf("  %6d pages: Print %7.1f us/page, bare %7.1f us/page, ratio %.2f\n", n, ours * 1e6 / n,
                    bare * 1e6 / n, ours / bare);
    }
}

void PreviewMemory()
{
    const int n = 10000;
    Labels labels(n);
    // Taken after the report is built, so its bands and labels do not count towards the preview.
    const size_t before = HeapInUse();
    size_t during = 0;
    int pages = 0;
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TQRStandardPreview*>(w); p && p->Finished() && !p->Closed()) {
                // The heap is read before close, while the window still holds its pages. Stopping
                // the timer keeps this to one reading.
                during = HeapInUse();
                pages = p->PageCount();
                poll->stop();
                p->close();
            }
    });
    // A zero interval fires whenever the event loop is idle. The timer must be started before
    // Preview, because the handler is what closes the window.
    poll->start(0);
    labels.report.Preview();
    delete poll;
    // With 50,000,000 bytes of growth over 10000 pages this prints 5000. If no finished preview
    // was seen, pages is 0 and the division is skipped.
    std::printf("Preview of %d pages: %.0f bytes per page (window included)\n", pages,
                pages ? double(during - before) / pages : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, whose constructor chooses the platform plugin. A value already
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PlacingBands();
    Printing();
    PreviewMemory();
    return 0;
}
