// The report's standard preview window: one page at a time, a status bar with
// the progress and then "Page n of m", tool buttons to zoom, move between
// pages, set up the printer, print, save, load and close.
//
// The window knows nothing of the report: it is given its title, its pages
// and the printer settings to start from, and it tells its owner through
// signals what the user asked for (print, printer setup). The window owns
// its pages; they go when it is destroyed. The output run makes the window,
// fills it, connects its signals and destroys it when it has been closed.
#pragma once

#include <cstdint>
#include <memory>

#include <QMainWindow>

#include "PrinterSettings.h"

class QAction;
class QLabel;
class QPrinter;
class QProgressBar;
class QScrollArea;
class PageSet;
class PreviewPageView;

// What the preview's printer setup starts from and what it gives back.
struct PrinterChoice {
    // Position in the printer list. Shown, -1 is the default printer; given
    // back, -1 is a printer not in the list (the setting then stays).
    int32_t printerIndex = -1;
    int32_t copies = 1;
    TPrinterOrientation orientation = poPortrait;
    int32_t firstPage = 0;  // 0, 0: every page
    int32_t lastPage = 0;
};

class TQRStandardPreview : public QMainWindow {
    Q_OBJECT
public:
    // The caption is `title`, "Print Preview" when it is empty.
    explicit TQRStandardPreview(const QString& title = QString(), QWidget* parent = nullptr);
    ~TQRStandardPreview() override;

    // Shows the window maximized and active. It is also given the screen's
    // available area, which is all it gets where no window manager maximizes.
    void OpenMaximized();

    int PageCount() const;
    int CurrentPage() const { return current_; }  // 1-based; 0 when there is none
    void ShowPage(int page);
    void FirstPage();
    void PreviousPage();
    void NextPage();
    void LastPage();

    void ZoomToFit();
    void Zoom100();
    void ZoomToWidth();
    // Screen scale of the page: 1 is the page at the screen's pixels per inch.
    double ZoomFactor() const { return zoom_; }

    // True once every page of the run has been made.
    bool Finished() const { return finished_; }
    // True until the run that fills the window has finished or failed.
    bool Running() const { return !finished_ && !failed_; }
    // True once the window has been closed.
    bool Closed() const { return closed_; }
    QString StatusText() const;

    // The tool button action with that text ("Zoom to fit", ... "&Close").
    QAction* Action(const QString& text) const;

    // Writes the pages to a file of the preview's own format (see
    // PreviewFile.h). Returns false with a message when it fails.
    bool SaveReport(const QString& fileName, QString* error);
    // Replaces the pages by those of a saved file. A damaged or foreign file
    // leaves the pages as they were and gives a message.
    bool LoadReport(const QString& fileName, QString* error);

    // The settings that Printer setup shows.
    void SetPrinterChoice(const PrinterChoice& setup) { setup_ = setup; }
    // Takes the printer, copies, orientation and page range chosen in a
    // print dialog and gives them to the owner (printerSetupAccepted).
    void ApplyPrinterSetup(const QPrinter& printer);

    // Used by the output run.
    PageSet& Pages() { return *pages_; }
    void SetProgress(int done, int total);
    void PageAdded();
    // Every page is made: the buttons that need pages work if there are any.
    void RunFinished();
    // The run stopped before its pages were made: the window stays without a
    // page, and its buttons stay off.
    void RunFailed();

signals:
    void closed();
    // Printer setup is about to show its dialog: the owner may give the
    // current settings now (SetPrinterChoice).
    void printerSetupAsked();
    // The user accepted the printer setup dialog.
    void printerSetupAccepted(const PrinterChoice& setup);
    // The user asked to print; emitted once the message that asked is done.
    void printRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PrinterSetup();
    void PrintReport();
    void SaveReportDialog();
    void LoadReportDialog();
    void UpdateView();
    void UpdateStatus();
    void ApplyZoomMode();
    void UpdateActions();

    enum class ZoomMode { Fit, Full, Width };

    std::unique_ptr<PageSet> pages_;
    PrinterChoice setup_;
    PreviewPageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    int current_ = 0;
    double zoom_ = 1.0;
    ZoomMode zoomMode_ = ZoomMode::Width;
    bool finished_ = false;
    bool closed_ = false;
    bool failed_ = false;
    int runPages_ = 0;  // pages the run made
    QAction* printerSetup_ = nullptr;
    QAction* print_ = nullptr;
    QAction* save_ = nullptr;
    QAction* load_ = nullptr;
};
