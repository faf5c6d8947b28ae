/*
 * Shows a set of pages one at a time in a scroll area and turns the tool buttons into page moves,
 * zoom changes, file work or signals to the owner. Page moves end in ShowPage and zoom changes in
 * ApplyZoomMode; both go through UpdateView, which hands a page index and the zoom to the view.
 * The view reads the window's page set at each paint. While pages are being made the owner calls
 * SetProgress and PageAdded, then RunFinished or RunFailed; the print and file buttons work only
 * after RunFinished.
 */
#include "QRPreview.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "CupsPrinting.h"
#include "PaintPage.h"
#include "PreviewFile.h"
#include "ReportFont.h"

namespace {

constexpr int kPageMargin = 12;  // grey space around the page, pixels

// The dialogs of "Save Report" and "Load Report": the toolkit's own, as every
// file dialog of the program, and the preview file's extension.
const QString kSavedReports = QStringLiteral("Saved reports (*.kvr);;All files (*)");

} // namespace

// Shows one page of the preview at the window's zoom.
class PreviewPageView : public QWidget {
public:
    explicit PreviewPageView(TQRStandardPreview* preview) : QWidget(preview), preview_(preview) {}

    // The index counts from 0, and -1 stands for no page. The widget takes the size of the zoomed
    // sheet plus its margin, from which the scroll area gets its scroll range.
    void SetPage(int index, double zoom)
    {
        index_ = index;
        zoom_ = zoom;
        const PageSet& pages = preview_->Pages();
        const DeviceMap map(ScreenDpi() * zoom_);
        setFixedSize(std::max(1, map.X(pages.paperWidth)) + 2 * kPageMargin,
                     std::max(1, map.Y(pages.paperLength)) + 2 * kPageMargin);
        // Another page at the same zoom leaves the size unchanged, which by itself causes no
        // repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const PageSet& pages = preview_->Pages();
        const DeviceMap map(ScreenDpi() * zoom_);
        // Without a page there is no sheet to show.
        if (index_ < 0 || index_ >= pages.PageCount())
            return;
        const QRect page(kPageMargin, kPageMargin, map.X(pages.paperWidth), map.Y(pages.paperLength));
        painter.fillRect(page.translated(3, 3), QColor(64, 64, 64));
        painter.fillRect(page, Qt::white);
        painter.translate(kPageMargin, kPageMargin);
        // The clip is set before the scaling, while one unit is still one pixel, and cuts off
        // whatever reaches over the edge of the paper.
        painter.setClipRect(QRect(QPoint(0, 0), page.size()));
        // The page is drawn at the screen's density and scaled as a whole, so
        // that texts grow with the zoom like everything else.
        const DeviceMap screen(ScreenDpi());
        // The items get the map without the zoom; with the zoomed one they would be enlarged
        // twice, to 4 times the size at zoom 2.
        painter.scale(zoom_, zoom_);
        PaintPageItems(painter, pages, pages.Page(index_), screen);
    }

private:
    TQRStandardPreview* preview_;
    int index_ = -1;
    double zoom_ = 1;
};

TQRStandardPreview::TQRStandardPreview(const QString& title, QWidget* parent)
    : QMainWindow(parent), pages_(std::make_unique<PageSet>())
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("Print Preview") : title);

    QToolBar* tools = addToolBar(QStringLiteral("Preview"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The text also becomes the object name, by which Action finds the button, so a changed text
    // must be changed in calls of Action too.
    auto add = [&](const QString& text, auto slot, const QKeySequence& key = {}) {
        QAction* a = tools->addAction(text);
        a->setObjectName(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("Zoom to fit"), &TQRStandardPreview::ZoomToFit);
    add(QStringLiteral("100%"), &TQRStandardPreview::Zoom100);
    add(QStringLiteral("Zoom to width"), &TQRStandardPreview::ZoomToWidth);
    tools->addSeparator();
    add(QStringLiteral("First page"), &TQRStandardPreview::FirstPage, QKeySequence(Qt::Key_Home));
    add(QStringLiteral("Previous page"), &TQRStandardPreview::PreviousPage, QKeySequence(Qt::Key_PageUp));
    add(QStringLiteral("Next page"), &TQRStandardPreview::NextPage, QKeySequence(Qt::Key_PageDown));
    add(QStringLiteral("Last page"), &TQRStandardPreview::LastPage, QKeySequence(Qt::Key_End));
    tools->addSeparator();
    printerSetup_ = add(QStringLiteral("Printer setup"), &TQRStandardPreview::PrinterSetup);
    print_ = add(QStringLiteral("Print"), &TQRStandardPreview::PrintReport);
    tools->addSeparator();
    save_ = add(QStringLiteral("Save Report"), &TQRStandardPreview::SaveReportDialog);
    load_ = add(QStringLiteral("Load Report"), &TQRStandardPreview::LoadReportDialog);
    tools->addSeparator();
    add(QStringLiteral("&Close"), &QWidget::close, QKeySequence(Qt::Key_Escape));
    for (QAction* a : {printerSetup_, print_, save_, load_})
        a->setEnabled(false);

    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setFocusPolicy(Qt::NoFocus);
    view_ = new PreviewPageView(this);
    // From here the scroll area owns the view and is above it in the widget tree; the view reaches
    // the pages through its own pointer to this window.
    scroll_->setWidget(view_);
    setCentralWidget(scroll_);

    status_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(240);
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(progress_);
    status_->setText(QStringLiteral("Making pages"));
    resize(800, 600);
    UpdateView();
}

TQRStandardPreview::~TQRStandardPreview() = default;

void TQRStandardPreview::OpenMaximized()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
    raise();
    activateWindow();
}

int TQRStandardPreview::PageCount() const
{
    return pages_->PageCount();
}

QAction* TQRStandardPreview::Action(const QString& text) const
{
    return findChild<QAction*>(text);
}

// Numbers out of range go to the nearest page: of 5 pages, 9 shows page 5 and 0 shows page 1.
// Without pages the current page is 0. Until the run has finished, the status text is left to
// SetProgress.
void TQRStandardPreview::ShowPage(int page)
{
    const int count = PageCount();
    if (count == 0)
        current_ = 0;
    else
        current_ = std::clamp(page, 1, count);
    UpdateView();
    if (finished_)
        UpdateStatus();
}

void TQRStandardPreview::FirstPage() { ShowPage(1); }
void TQRStandardPreview::PreviousPage() { ShowPage(current_ - 1); }
void TQRStandardPreview::NextPage() { ShowPage(current_ + 1); }
void TQRStandardPreview::LastPage() { ShowPage(PageCount()); }

void TQRStandardPreview::ZoomToFit()
{
    zoomMode_ = ZoomMode::Fit;
    ApplyZoomMode();
}

void TQRStandardPreview::Zoom100()
{
    zoomMode_ = ZoomMode::Full;
    ApplyZoomMode();
}

void TQRStandardPreview::ZoomToWidth()
{
    zoomMode_ = ZoomMode::Width;
    ApplyZoomMode();
}

// Must run again whenever the paper or the window's size changes. In width mode, with 1200 pixels
// to fill and paper 2100 tenths wide at 96 pixels per inch, the page is 793.7 pixels wide and the
// zoom becomes 1.51.
void TQRStandardPreview::ApplyZoomMode()
{
    const double dpi = ScreenDpi();
    const double pageW = std::max(1.0, pages_->paperWidth * dpi / 254);
    const double pageH = std::max(1.0, pages_->paperLength * dpi / 254);
    // The area without scroll bars, so that the zoom does not depend on them.
    const QSize area = scroll_->maximumViewportSize();
    // Room for the vertical scroll bar is kept free even while it is hidden; in width mode its
    // appearance would otherwise bring up the horizontal bar as well.
    const double w = std::max(1, area.width() - 2 * kPageMargin - scroll_->verticalScrollBar()->sizeHint().width());
    const double h = std::max(1, area.height() - 2 * kPageMargin);
    switch (zoomMode_) {
    case ZoomMode::Fit: zoom_ = std::min(w / pageW, h / pageH); break;
    case ZoomMode::Full: zoom_ = 1; break;
    case ZoomMode::Width: zoom_ = w / pageW; break;
    }
    // Paper without a size counts as 1 pixel above and could give a zoom in the hundreds; the
    // limits hold it between 5 and 2000 per cent.
    zoom_ = std::clamp(zoom_, 0.05, 20.0);
    UpdateView();
}

void TQRStandardPreview::UpdateView()
{
    view_->SetPage(current_ - 1, zoom_);
}

QString TQRStandardPreview::StatusText() const
{
    return status_->text();
}

void TQRStandardPreview::UpdateStatus()
{
    status_->setText(QStringLiteral("Page %1 of %2").arg(current_).arg(PageCount()));
}

void TQRStandardPreview::SetProgress(int done, int total)
{
    // A maximum of 0 would turn the bar into a busy indicator, and the bar ignores a value above
    // its maximum, so both are limited. The maximum goes first because the value is checked
    // against it.
    progress_->setMaximum(std::max(1, total));
    progress_->setValue(std::min(done, std::max(1, total)));
    status_->setText(QStringLiteral("Making pages: %1 of %2").arg(done).arg(total));
}

// Only the first page moves the view; later ones leave the reader at the page and zoom in use.
void TQRStandardPreview::PageAdded()
{
    if (current_ == 0) {
        // The paper is known now: zoom to the window's width at the first page.
        ApplyZoomMode();
        ShowPage(1);
    }
}

void TQRStandardPreview::RunFinished()
{
    finished_ = true;
    // Kept apart from PageCount, which changes when a saved report is loaded, and set before
    // UpdateActions, which reads it.
    runPages_ = PageCount();
    progress_->hide();
    UpdateActions();
    ApplyZoomMode();
    ShowPage(current_ == 0 ? 1 : current_);
    UpdateStatus();
}

void TQRStandardPreview::RunFailed()
{
    failed_ = true;
    progress_->hide();
    UpdateActions();
    UpdateStatus();
}

void TQRStandardPreview::UpdateActions()
{
    // Printer setup and Print act on the report's pages, Save on those shown;
    // nothing is offered before the run has made all of its pages.
    printerSetup_->setEnabled(finished_ && runPages_ > 0);
    print_->setEnabled(finished_ && runPages_ > 0);
    save_->setEnabled(finished_ && PageCount() > 0);
    load_->setEnabled(finished_);
}

void TQRStandardPreview::closeEvent(QCloseEvent* event)
{
    // Set before the signal, so that a slot that asks Closed gets true.
    closed_ = true;
    event->accept();
    emit closed();
}

void TQRStandardPreview::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (zoomMode_ != ZoomMode::Full)
        ApplyZoomMode();
}

bool TQRStandardPreview::SaveReport(const QString& fileName, QString* error)
{
    return WritePreviewFile(fileName, *pages_, error);
}

bool TQRStandardPreview::LoadReport(const QString& fileName, QString* error)
{
    if (!ReadPreviewFile(fileName, *pages_, error))
        return false;
    // Drops the old page number before the zoom is applied to the new pages. A file without pages
    // leaves it at 0.
    current_ = 0;
    ApplyZoomMode();
    ShowPage(1);
    UpdateStatus();
    // Save now follows the loaded pages, while Print and Printer setup still follow runPages_.
    UpdateActions();
    return true;
}

void TQRStandardPreview::ApplyPrinterSetup(const QPrinter& printer)
{
    PrinterChoice chosen;
    chosen.printerIndex = CupsDestinations().IndexOf(printer.printerName());
    chosen.copies = printer.copyCount();
    chosen.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    // Without a page range both ends stay 0, which means every page; a range of 2 to 4 gives 2 and
    // 4.
    if (printer.printRange() == QPrinter::PageRange) {
        chosen.firstPage = printer.fromPage();
        chosen.lastPage = printer.toPage();
    }
    const int32_t shownIndex = setup_.printerIndex;
    setup_ = chosen;
    // The next dialog starts from the earlier printer again, while the owner is given the -1.
    if (chosen.printerIndex < 0)
        setup_.printerIndex = shownIndex;
    emit printerSetupAccepted(chosen);
}

void TQRStandardPreview::PrinterSetup()
{
    if (!printerSetup_->isEnabled())
        return;
    // Must come before setup_ is read: a directly connected owner can call SetPrinterChoice within
    // this emit.
    emit printerSetupAsked();
    QPrinter printer;
    {
        CupsDestinations printers;
        int index = setup_.printerIndex;
        if (index == -1)
            index = printers.DefaultIndex();
        if (index >= 0 && index < printers.Count())
            printer.setPrinterName(printers.Name(index));
    }
    printer.setCopyCount(std::max(1, setup_.copies));
    printer.setPageOrientation(setup_.orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (setup_.firstPage > 0 || setup_.lastPage > 0) {
        dialog.setPrintRange(QAbstractPrintDialog::PageRange);
        // An open end is filled in: of 10 pages, 4 and 0 show as 4 to 10, and 0 and 3 as 1 to 3.
        dialog.setFromTo(std::max(1, setup_.firstPage),
                         setup_.lastPage > 0 ? setup_.lastPage : std::max(1, PageCount()));
    }
    if (dialog.exec() == QDialog::Accepted)
        ApplyPrinterSetup(printer);
}

// The window is the timer's context, so nothing is emitted if it is destroyed before the timer
// fires.
void TQRStandardPreview::PrintReport()
{
    if (!print_->isEnabled())
        return;
    // The report prints afresh once the current message is done.
    QTimer::singleShot(0, this, [this] { emit printRequested(); });
}

void TQRStandardPreview::SaveReportDialog()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Report"), QString(),
                                                      kSavedReports, nullptr, QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return;
    QString error;
    if (!SaveReport(name, &error))
        QMessageBox::warning(this, QStringLiteral("Save Report"), error);
}

void TQRStandardPreview::LoadReportDialog()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Load Report"), QString(),
                                                      kSavedReports, nullptr, QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return;
    QString error;
    if (!LoadReport(name, &error))
        QMessageBox::warning(this, QStringLiteral("Load Report"), error);
}
