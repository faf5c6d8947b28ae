/*
 * Runs a report into a PDF file, a print job or a preview window. Each ReportRunner entry refuses
 * a busy report, repairs its margins and holds a RunScope while PlaceBands stacks the bands into
 * pages. PlaceBands hands finished pages to a PageSink: PdfSink paints them through QPdfWriter,
 * PreviewSink adds them to the window. One PageSet must serve both layout and painting, because
 * items carry font indexes into it. Lengths are in tenths of a millimetre. Wherever messages are
 * let through, the report or window may vanish, so both are watched by QPointer and tested again
 * afterwards.
 */
#include "OutputRun.h"

#include <algorithm>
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
#include "QRPreview.h"
#include "QuickRpt.h"

namespace {

constexpr double kA4Width = 2100;
constexpr double kA4Length = 2970;

// Marks the report busy in native units for a run; however the run ends,
// the report is idle again in millimetres.
class RunScope {
public:
    explicit RunScope(TQuickRep& report, bool& busy, TQRUnit& units)
        : report_(&report), busy_(busy), units_(units)
    {
        busy_ = true;
        units_ = TQRUnit::Native;
    }
    // Restores the report on an exception too. End may run earlier: it clears report_, so the
    // second call does nothing.
    ~RunScope() { End(); }
    void End()
    {
        // busy_ and units_ refer to members of the report, so they may be written only while it
        // still exists.
        if (report_) {
            units_ = TQRUnit::MM;
            busy_ = false;
        }
        report_.clear();
    }
    bool Alive() const { return !report_.isNull(); }

private:
    QPointer<TQuickRep> report_;
    bool& busy_;
    TQRUnit& units_;
};

// A limit of 0 or less leaves that end open: with first 2 and last 0, page 1 is out and page 5 is
// in.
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
        // Tenths become millimetres: 2100 x 2970 gives 210 x 297. The size stays in portrait order
        // even for landscape, since the layout's orientation does the turning.
        const QSizeF size(paperWidth / 10, paperLength / 10);
        QPageLayout layout(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        layout.setMode(QPageLayout::FullPageMode);
        writer_->setPageLayout(layout);
        map_.dpiX = map_.dpiY = writer_->resolution();
    }

    void EmitPage(const PageItems& items, int number) override
    {
        // Pages out of range are dropped before the painter starts, so with first page 3 the
        // document opens with page 3 and no blank ones precede it.
        if (!InRange(number, first_, last_))
            return;
        if (!painter_.isActive()) {
            // The job begins with its first page: a run without one makes none.
            if (job_)
                job_->Begin();
            // Must follow the job's Begin, because CupsJob fails any write that arrives before it.
            // Starting the painter also opens the first page, so newPage is called only from the
            // second page on.
            if (!painter_.begin(writer_.get()))
                throw EPrinter("Cannot write the print document");
        } else {
            writer_->newPage();
        }
        PaintPageItems(painter_, fonts_, items, map_);
        // A failed write is only recorded by the job. Asking after each page turns it into an
        // exception here instead of after the whole report.
        if (job_)
            job_->ThrowIfFailed();
        ++written_;
    }

    void Progress(int done, int total) override
    {
        // Updates at most every 100 ms, except that the last step gets through. The maximum is
        // kept at 1 or more, since QProgressDialog shows a busy indicator for a range of 0.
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
        // Ending the painter writes the rest of the document, so the job is asked for failures
        // only afterwards. If no page was in range the painter is inactive and the result is 0.
        if (painter_.isActive() && !painter_.end())
            throw EPrinter("Cannot write the print document");
        if (job_)
            job_->ThrowIfFailed();
        return written_;
    }

private:
    CupsJob* job_;
    std::unique_ptr<QPdfWriter> writer_;
    // Declared after writer_ so that it is destroyed first: a painter still active after an
    // exception ends itself on a device that must still exist.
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
    PreviewSink(TQRStandardPreview* window, TQuickRep* report) : window_(window), report_(report)
    {
        clock_.start();
    }

    void EmitPage(const PageItems& items, int) override
    {
        // Needs no null test: PlaceBands asks Cancelled after each band and stops once the window
        // is gone, before it emits another page.
        window_->Pages().AddPage(items);
        window_->PageAdded();
    }

    void Progress(int done, int total) override
    {
        // Only noted here; Cancelled passes the figures to the window at its own pace.
        done_ = done;
        total_ = total;
    }

    // Lets the window's messages through now and then, so that the pages
    // appear, the progress moves and a close is heard.
    bool Cancelled() override
    {
        // The first call passes at once so that the window gets drawn; later ones wait for 40 ms,
        // which keeps message handling from slowing the layout.
        if (first_ || clock_.elapsed() >= 40) {
            first_ = false;
            if (window_)
                window_->SetProgress(done_, total_);
            QCoreApplication::processEvents();
            clock_.restart();
        }
        // Tested after the messages, which may have closed or deleted the window or deleted the
        // report.
        return !window_ || window_->Closed() || !report_;
    }

private:
    QPointer<TQRStandardPreview> window_;
    QPointer<TQuickRep> report_;
    QElapsedTimer clock_;
    bool first_ = true;
    int done_ = 0, total_ = 0;
};

} // namespace

void AppendBandItems(PageItems& items, PageSet& fonts, const TQRStringsBand& band,
                     double left, double top, double width)
{
    const double height = band.NativeHeight();
    // A band without height adds no items, yet PlaceBands still counts its entries and may open a
    // page for it.
    if (height <= 0)
        return;
    PageItem fill;
    fill.left = left;
    fill.top = top;
    fill.width = width;
    fill.height = height;
    items.push_back(std::move(fill));
    for (const TQRLabel* label : band.Labels()) {
        PageItem text;
        text.kind = PageItem::Text;
        // Labels are placed relative to their band: a band at left 100 with a label at 50 gives
        // 150.
        text.left = left + label->NativeLeft();
        text.top = top + label->NativeTop();
        // An auto-sized label is drawn at its text's size; no width is needed.
        text.width = label->AutoSize() ? 0 : label->NativeWidth();
        text.height = label->NativeHeight();
        text.text = label->Text();
        text.font = fonts.FontIndex(label->Font());
        text.flags = (label->AutoSize() ? PageItem::AutoSize : 0) | (label->WordWrap() ? PageItem::WordWrap : 0);
        items.push_back(std::move(text));
    }
}

// Sets each band once per entry of its Items, top to bottom, and returns the number of pages
// begun. That count includes pages the sink skips and, after a cancel, the page that was not
// emitted.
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
    // The copied list holds bare pointers. A changed removal count means one may point to a
    // deleted band, so the run stops before touching the next.
    const uint64_t removals = report.BandRemovals();
    for (size_t i = 0; i < bands.size(); ++i) {
        const TQRStringsBand& band = *bands[i];
        const double h = band.NativeHeight();
        const int entries = static_cast<int>(band.Items().size());
        for (int e = 0; e < entries; ++e) {
            bool begin;
            // Applies to each entry, so a band with three entries fills three pages. Before the
            // first page the other branch decides, which avoids a blank leading page.
            if (band.ForceNewPage() && havePage) {
                begin = true;
            } else {
                const double spaceLeft = paperLength - bottom - position;
                // With length 2970, margins of 100 and position 2600, 270 is left: a band of 300
                // moves to a new page. One taller than the usable 2770 would not fit there either,
                // so it stays and runs over.
                begin = !havePage || (h > spaceLeft && h <= usable);
            }
            if (begin) {
                if (havePage) {
                    // A page is emitted only when the next one begins, so pages still holds its
                    // number here. The last page is emitted after the loop.
                    sink.EmitPage(items, pages);
                    items.clear();
                }
                ++pages;
                havePage = true;
                position = top;
            }
            AppendBandItems(items, fonts, band, left, position, bandWidth);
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

// When opposite margins exceed the paper, both become 0: width 1000 with 600 and 500 leaves -100.
// Margins that leave exactly 0 are kept. The change stays in the report after the run.
void ReportRunner::CheckMargins(TQuickRep& report)
{
    auto& v = report.page_.values_;
    if (v[TQRPage::iWidth] - v[TQRPage::iLeftMargin] - v[TQRPage::iRightMargin] < 0)
        v[TQRPage::iLeftMargin] = v[TQRPage::iRightMargin] = 0;
    if (v[TQRPage::iLength] - v[TQRPage::iTopMargin] - v[TQRPage::iBottomMargin] < 0)
        v[TQRPage::iTopMargin] = v[TQRPage::iBottomMargin] = 0;
    report.InvalidateLayout();
}

int ReportRunner::ResolvePrinter(TQuickRep& report, const CupsDestinations& printers)
{
    const int index = report.printerSettings_.PrinterIndex();
    // -1 stands for the system's default printer. With three printers 0 to 2 are valid and 3
    // throws.
    if (index < -1 || index >= printers.Count())
        throw EPrinter("Printer index out of range");
    return index == -1 ? printers.DefaultIndex() : index;
}

namespace {

// A user-defined paper size is taken to a whole tenth of a millimetre.
double WholeTenths(double value)
{
    return std::nearbyint(value);
}

int WritePages(TQuickRep& report, const QString& fileName, CupsJob* job, double paperWidth, double paperLength)
{
    const TQuickRepPrinterSettings& s = report.PrinterSettings();
    const TPrinterOrientation orientation = report.Page().Orientation();
    // The extent down the page: A4 in landscape has 2100 to fill, not 2970.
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
    // The page count returned here is ignored; the sink's own count leaves out pages outside the
    // range.
    PlaceBands(report, runLength, fonts, sink);
    return sink.Finish();
}

} // namespace

int ReportRunner::WritePdf(TQuickRep& report, const QString& fileName, double paperWidth, double paperLength)
{
    // A busy report yields 0 and no file is written.
    if (report.busy_)
        return 0;
    CheckMargins(report);
    RunScope scope(report, report.busy_, report.units_);
    return WritePages(report, fileName, nullptr, WholeTenths(paperWidth), WholeTenths(paperLength));
}

void ReportRunner::Print(TQuickRep& report)
{
    if (report.busy_)
        return;
    CupsDestinations printers;
    if (printers.Count() == 0) {
        if (!printers.Error().isEmpty())
            throw EPrinter(printers.Error().toStdString());
        throw EPrinter("No printer is installed");
    }
    // Required even when the report names a printer of its own.
    if (printers.DefaultIndex() < 0)
        throw EPrinter("There is no default printer currently selected");
    // Messages pass while the printer is prepared; the report is not busy yet.
    QPointer<TQuickRep> alive(&report);
    QCoreApplication::processEvents();
    // The messages just handled may have deleted the report or started another run on it.
    if (!alive || report.busy_)
        return;

    CheckMargins(report);
    RunScope scope(report, report.busy_, report.units_);
    // Printer settings in their order: printer, paper, orientation, copies,
    // paper source (automatic), page range.
    const int dest = ResolvePrinter(report, printers);
    const auto& v = report.page_.values_;
    const double width = WholeTenths(v[TQRPage::iWidth]);
    const double length = WholeTenths(v[TQRPage::iLength]);
    const int copies = report.printerSettings_.Copies();

    // The PDF goes to the scheduler as it is painted: no print file, and a
    // job that does not end whole is cancelled.
    CupsJob job(printers, dest, report.ReportTitle(), copies, width, length);
    // With no page in range the job has not begun, and its Finish would throw. If painting throws,
    // the job's destructor cancels what was begun, while printers, which it refers to, still
    // exists.
    if (WritePages(report, QString(), &job, width, length) > 0)
        job.Finish();
    // Messages may pass here; a request arriving now finds the report busy.
    QCoreApplication::processEvents();
}

void ReportRunner::Preview(TQuickRep& report)
{
    QPointer<TQuickRep> alive(&report);
    QCoreApplication::processEvents();
    if (!alive || report.busy_)
        return;
    int printerCount = 0;
    {
        // The inner block closes the scheduler connection before the window opens; only the count
        // is needed later.
        CupsDestinations printers;
        printerCount = printers.Count();
        if (printerCount > 0 && printers.DefaultIndex() < 0)
            throw EPrinter("There is no default printer currently selected");
    }
    // Messages pass while a printer's settings are prepared.
    if (printerCount > 0) {
        QCoreApplication::processEvents();
        if (!alive || report.busy_)
            return;
    }

    QPointer<TQRStandardPreview> window = new TQRStandardPreview(&report);
    window->OpenMaximized();
    // Can be called on any way out, since the QPointer is null once the window has been deleted
    // elsewhere.
    auto dropWindow = [&] {
        if (window)
            delete window.data();
    };

    CheckMargins(report);
    RunScope scope(report, report.busy_, report.units_);
    const auto& v = report.page_.values_;
    double width = kA4Width, length = kA4Length;
    try {
        const int index = report.printerSettings_.PrinterIndex();
        // The same test as in ResolvePrinter, against the saved count. Without printers only -1
        // passes.
        if (index < -1 || index >= printerCount)
            throw EPrinter("Printer index out of range");
        if (printerCount > 0) {
            width = WholeTenths(v[TQRPage::iWidth]);
            length = WholeTenths(v[TQRPage::iLength]);
        }
    } catch (...) {
        // The window stays open without a page until the user closes it.
        if (window) {
            // Nothing here owns the window after the throw, so it must delete itself on closing.
            // If it is already closed that comes too late, and it is deleted at once.
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->RunFailed();
            if (window->Closed())
                dropWindow();
        }
        throw;
    }
    // Without a printer the page settings reach no printer: A4 portrait.
    const bool landscape = printerCount > 0 && report.Page().Orientation() == poLandscape;
    // A4 in landscape gives a paper width of 2970 and a paper length of 2100.
    window->Pages().paperWidth = landscape ? length : width;
    window->Pages().paperLength = landscape ? width : length;

    PreviewSink sink(window, &report);
    try {
        PlaceBands(report, window->Pages().paperLength, window->Pages(), sink);
    } catch (...) {
        dropWindow();
        throw;
    }
    const bool cancelled = !window || window->Closed() || !alive;
    // The report becomes idle before the wait for the user, so a run started while the preview is
    // open is not refused as busy.
    scope.End();
    if (cancelled) {
        dropWindow();
        return;
    }
    window->RunFinished();
    QCoreApplication::processEvents();

    // Tested again because the messages above may have closed the window. Its closed signal would
    // then have passed before the connection, and the loop would miss it.
    if (window && !window->Closed()) {
        QEventLoop loop;
        QObject::connect(window.data(), &TQRStandardPreview::closed, &loop, &QEventLoop::quit);
        // Deletion and application exit end the wait too, as neither need come with a closed
        // signal.
        QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
        if (!QCoreApplication::closingDown())
            loop.exec();
    }
    dropWindow();
}
