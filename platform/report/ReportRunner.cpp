#include "ReportRunner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressDialog>

#include "CupsPrinting.h"
#include "Exceptions.h"
#include "PaintPage.h"
#include "PrinterError.h"
#include "QRPreview.h"
#include "QuickRpt.h"

namespace {

constexpr double kA4Width = 2100;
constexpr double kA4Length = 2970;

bool InRange(int page, int first, int last)
{
    return (first <= 0 || page >= first) && (last <= 0 || page <= last);
}

class PdfSink final : public PageSink {
public:
    // Writes to the file, or into the print job when there is one.
    PdfSink(const QString& fileName, CupsJob* job, const QString& title, double paperWidth, double paperLength,
            TPrinterOrientation orientation, int first, int last, PageSet& fonts)
        : job_(job), writer_(job ? std::make_unique<QPdfWriter>(job) : std::make_unique<QPdfWriter>(fileName)),
          fonts_(fonts), first_(first), last_(last)
    {
        writer_->setCreator(QStringLiteral("Korvelane"));
        writer_->setTitle(title);
        writer_->setResolution(1200);
        // Size, orientation and zero margins go together, full page, with the
        // exact size: no snapping to a standard size.
        // Landscape turns the page: Length across, Width down.
        const bool landscape = orientation == poLandscape;
        const QSizeF size(paperWidth / 10, paperLength / 10);
        QPageLayout layout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        layout.setMode(QPageLayout::FullPageMode);
        writer_->setPageLayout(layout);
        map_ = DeviceMap(writer_->resolution());
    }

    void EmitPage(const PageItems& items, int number) override
    {
        if (!InRange(number, first_, last_))
            return;
        if (!painter_.isActive()) {
            // The job begins with its first page: a run without one makes none.
            if (job_)
                job_->Begin();
            if (!painter_.begin(writer_.get()))
                throw EPrinter("Cannot write the print document");
        } else {
            writer_->newPage();
        }
        PaintPageItems(painter_, fonts_, items, map_);
        if (job_)
            job_->ThrowIfFailed();
        ++written_;
    }

    void Progress(int done, int total) override
    {
        if (progress_ && (done == total || clock_.elapsed() >= 100)) {
            progress_->setMaximum(std::max(1, total));
            progress_->setValue(std::min(done, std::max(1, total)));
            clock_.restart();
        }
    }

    // Shows the run's progress in `window` (ShowProgress).
    void ShowProgressIn(QProgressDialog* window)
    {
        progress_ = window;
        clock_.start();
    }

    int Finish()
    {
        if (painter_.isActive() && !painter_.end())
            throw EPrinter("Cannot write the print document");
        if (job_)
            job_->ThrowIfFailed();
        return written_;
    }

private:
    CupsJob* job_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    PageSet& fonts_;
    DeviceMap map_;
    int first_, last_;
    int written_ = 0;
    QProgressDialog* progress_ = nullptr;
    QElapsedTimer clock_;
};

class PreviewSink final : public PageSink {
public:
    PreviewSink(TQRStandardPreview& window, TQuickRep& report) : window_(window), report_(&report)
    {
        clock_.start();
    }

    void EmitPage(const PageItems& items, int) override
    {
        window_.Pages().AddPage(items);
        window_.PageAdded();
    }

    void Progress(int done, int total) override
    {
        done_ = done;
        total_ = total;
    }

    // Lets the window's messages through now and then, so that the pages
    // appear, the progress moves and a close is heard.
    bool Cancelled() override
    {
        if (first_ || clock_.elapsed() >= 40) {
            first_ = false;
            window_.SetProgress(done_, total_);
            QCoreApplication::processEvents();
            clock_.restart();
        }
        return window_.Closed() || !report_;
    }

private:
    TQRStandardPreview& window_;  // owned by the run, outlives the sink
    QPointer<TQuickRep> report_;
    QElapsedTimer clock_;
    bool first_ = true;
    int done_ = 0, total_ = 0;
};

} // namespace

int PlaceBands(TQuickRep& report, double paperLength, PageSet& fonts, PageSink& sink)
{
    const std::array<double, 7> v = report.Page().Values();
    const double top = v[TQRPage::iTopMargin];
    const double bottom = v[TQRPage::iBottomMargin];
    const double left = v[TQRPage::iLeftMargin];
    const double bandWidth = v[TQRPage::iWidth] - left - v[TQRPage::iRightMargin];
    const double usable = v[TQRPage::iLength] - (top + bottom);

    // Bands placed while the run hands out messages belong to later runs.
    const std::vector<TQRStringsBand*> bands = report.Bands();
    int total = 0;
    for (const TQRStringsBand* band : bands)
        total += static_cast<int>(band->Items().size());

    QPointer<TQuickRep> alive(&report);
    PageItems items;
    items.reserve(16);
    bool havePage = false;
    double position = 0;
    int pages = 0;
    int done = 0;
    const uint64_t removals = report.BandRemovals();
    for (size_t i = 0; i < bands.size(); ++i) {
        const TQRStringsBand& band = *bands[i];
        const double h = band.NativeHeight();
        const int entries = static_cast<int>(band.Items().size());
        for (int e = 0; e < entries; ++e) {
            bool begin;
            if (band.ForceNewPage() && havePage) {
                begin = true;
            } else {
                const double spaceLeft = paperLength - bottom - position;
                begin = !havePage || (h > spaceLeft && h <= usable);
            }
            if (begin) {
                if (havePage) {
                    sink.EmitPage(items, pages);
                    items.clear();
                }
                ++pages;
                havePage = true;
                position = top;
            }
            band.AppendPageItems(items, fonts, left, position, bandWidth);
            position += h;
            ++done;
        }
        sink.Progress(done, total);
        // Bands taken away while messages were handled end the run.
        if (sink.Cancelled() || !alive || report.BandRemovals() != removals)
            return pages;
    }
    if (havePage)
        sink.EmitPage(items, pages);
    return pages;
}

namespace {

// Margins that leave no room are dropped, across and down.
void CheckMargins(TQuickRep& report)
{
    std::array<double, 7> v = report.Page().Values();
    if (v[TQRPage::iWidth] - v[TQRPage::iLeftMargin] - v[TQRPage::iRightMargin] < 0)
        v[TQRPage::iLeftMargin] = v[TQRPage::iRightMargin] = 0;
    if (v[TQRPage::iLength] - v[TQRPage::iTopMargin] - v[TQRPage::iBottomMargin] < 0)
        v[TQRPage::iTopMargin] = v[TQRPage::iBottomMargin] = 0;
    report.Page().SetValues(v);
}

// The destination of the printer settings' index among `count` printers
// (-1: the default one). Throws EPrinter when there is no such printer.
int CheckedPrinterIndex(const TQuickRep& report, int count)
{
    const int index = report.PrinterSettings().PrinterIndex();
    if (index < -1 || index >= count)
        throw EPrinter("Printer index out of range");
    return index;
}

// Lets waiting messages pass. False when the report went or became busy
// meanwhile: the request is then dropped.
bool IdleAfterMessages(const QPointer<TQuickRep>& report)
{
    QCoreApplication::processEvents();
    return report && !report->Busy();
}

// A user-defined paper size is taken to a whole tenth of a millimetre.
double WholeTenths(double value)
{
    return std::nearbyint(value);
}

int WritePages(TQuickRep& report, const QString& fileName, CupsJob* job, double paperWidth, double paperLength)
{
    const TQuickRepPrinterSettings& s = report.PrinterSettings();
    const TPrinterOrientation orientation = report.Page().Orientation();
    const double runLength = orientation == poLandscape ? paperWidth : paperLength;
    PageSet fonts;
    PdfSink sink(fileName, job, report.ReportTitle(), paperWidth, paperLength, orientation,
                 s.FirstPage(), s.LastPage(), fonts);
    // The progress window is shown only when asked for; the label report never is.
    std::unique_ptr<QProgressDialog> progress;
    if (report.ShowProgress()) {
        progress = std::make_unique<QProgressDialog>();
        progress->setWindowTitle(QStringLiteral("Printing progress"));
        progress->setCancelButton(nullptr);
        progress->setMinimumDuration(0);
        progress->show();
        sink.ShowProgressIn(progress.get());
    }
    PlaceBands(report, runLength, fonts, sink);
    return sink.Finish();
}

// The printer settings as the preview's printer setup shows them.
PrinterChoice ChoiceOf(const TQuickRep& report)
{
    const TQuickRepPrinterSettings& s = report.PrinterSettings();
    PrinterChoice choice;
    choice.printerIndex = s.PrinterIndex();
    choice.copies = s.Copies();
    choice.orientation = report.Page().Orientation();
    choice.firstPage = s.FirstPage();
    choice.lastPage = s.LastPage();
    return choice;
}

// What the user accepted in the preview's printer setup; a printer not in
// the list leaves the index as it was.
void ApplyChoice(TQuickRep& report, const PrinterChoice& choice)
{
    TQuickRepPrinterSettings& s = report.PrinterSettings();
    if (choice.printerIndex >= 0)
        s.SetPrinterIndex(choice.printerIndex);
    s.SetCopies(choice.copies);
    report.Page().SetOrientation(choice.orientation);
    s.SetFirstPage(choice.firstPage);
    s.SetLastPage(choice.lastPage);
}

// The preview window of one Preview, and what its buttons ask of the report.
std::unique_ptr<TQRStandardPreview> OpenPreviewWindow(TQuickRep& report)
{
    auto window = std::make_unique<TQRStandardPreview>(report.ReportTitle());
    TQRStandardPreview* w = window.get();
    QPointer<TQuickRep> target(&report);
    w->SetPrinterChoice(ChoiceOf(report));
    QObject::connect(w, &TQRStandardPreview::printerSetupAsked, w, [w, target] {
        if (target)
            w->SetPrinterChoice(ChoiceOf(*target));
    });
    QObject::connect(w, &TQRStandardPreview::printerSetupAccepted, w, [target](const PrinterChoice& choice) {
        if (target)
            ApplyChoice(*target, choice);
    });
    QObject::connect(w, &TQRStandardPreview::printRequested, w, [target] {
        if (!target)
            return;
        // Called from the event loop: a failure is the application's to
        // show, as every other one.
        try {
            target->Print();
        } catch (...) {
            ApplicationHandleException();
        }
    });
    w->OpenMaximized();
    return window;
}

// Runs the event loop until the window is closed or the application ends.
void WaitForWindow(TQRStandardPreview& window)
{
    if (window.Closed())
        return;
    QEventLoop loop;
    QObject::connect(&window, &TQRStandardPreview::closed, &loop, &QEventLoop::quit);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (!QCoreApplication::closingDown())
        loop.exec();
}

} // namespace

int ReportRunner::WritePdf(TQuickRep& report, const QString& fileName, double paperWidth, double paperLength)
{
    if (report.Busy())
        return 0;
    CheckMargins(report);
    TQuickRep::BusyScope scope(report);
    return WritePages(report, fileName, nullptr, WholeTenths(paperWidth), WholeTenths(paperLength));
}

void ReportRunner::Print(TQuickRep& report)
{
    if (report.Busy())
        return;
    CupsDestinations printers;
    if (printers.Count() == 0) {
        if (!printers.Error().isEmpty())
            throw EPrinter(printers.Error().toStdString());
        throw EPrinter("No printer is installed");
    }
    if (printers.DefaultIndex() < 0)
        throw EPrinter("There is no default printer currently selected");
    // Messages pass while the printer is prepared; the report is not busy yet.
    if (!IdleAfterMessages(&report))
        return;

    CheckMargins(report);
    TQuickRep::BusyScope scope(report);
    // Printer settings in their order: printer, paper, orientation, copies,
    // paper source (automatic), page range.
    const int index = CheckedPrinterIndex(report, printers.Count());
    const int dest = index == -1 ? printers.DefaultIndex() : index;
    const std::array<double, 7> v = report.Page().Values();
    const double width = WholeTenths(v[TQRPage::iWidth]);
    const double length = WholeTenths(v[TQRPage::iLength]);
    const int copies = report.PrinterSettings().Copies();

    // The PDF goes to the scheduler as it is painted: no print file, and a
    // job that does not end whole is cancelled.
    CupsJob job(printers, dest, report.ReportTitle(), copies, width, length);
    if (WritePages(report, QString(), &job, width, length) > 0)
        job.Finish();
    // Messages may pass here; a request arriving now finds the report busy.
    QCoreApplication::processEvents();
}

void ReportRunner::Preview(TQuickRep& report)
{
    // Check: messages pass first, and again while a printer's settings are
    // prepared.
    if (!IdleAfterMessages(&report))
        return;
    int printerCount = 0;
    {
        CupsDestinations printers;
        printerCount = printers.Count();
        if (printerCount > 0 && printers.DefaultIndex() < 0)
            throw EPrinter("There is no default printer currently selected");
    }
    if (printerCount > 0 && !IdleAfterMessages(&report))
        return;

    // Open: the window is the run's until it has been closed.
    std::unique_ptr<TQRStandardPreview> window = OpenPreviewWindow(report);

    // Make pages.
    CheckMargins(report);
    TQuickRep::BusyScope scope(report);
    try {
        CheckedPrinterIndex(report, printerCount);
    } catch (...) {
        // The window stays open without a page until the user closes it; it
        // then deletes itself.
        window->RunFailed();
        if (!window->Closed()) {
            window->setAttribute(Qt::WA_DeleteOnClose);
            window.release();
        }
        throw;
    }
    // Without a printer the page settings reach no printer: A4 portrait.
    double width = kA4Width, length = kA4Length;
    if (printerCount > 0) {
        const std::array<double, 7> v = report.Page().Values();
        width = WholeTenths(v[TQRPage::iWidth]);
        length = WholeTenths(v[TQRPage::iLength]);
    }
    const bool landscape = printerCount > 0 && report.Page().Orientation() == poLandscape;
    PageSet& pages = window->Pages();
    pages.paperWidth = landscape ? length : width;
    pages.paperLength = landscape ? width : length;

    QPointer<TQuickRep> alive(&report);
    PreviewSink sink(*window, report);
    PlaceBands(report, pages.paperLength, pages, sink);
    const bool cancelled = window->Closed() || !alive;
    scope.End();
    if (cancelled)
        return;
    window->RunFinished();
    QCoreApplication::processEvents();

    // Wait for the window.
    WaitForWindow(*window);
}

// The report's own operations run here, above the report and its window.
void TQuickRep::Print()
{
    ReportRunner::Print(*this);
}

void TQuickRep::Preview()
{
    ReportRunner::Preview(*this);
}
