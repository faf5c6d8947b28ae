// The report's standard preview window: one page at a time, a status bar with
// the progress and then "Page n of m", tool buttons to zoom, move between
// pages, set up the printer, print, save, load and close.
//
// The window owns its pages; they go when it is destroyed. TQuickRep::Preview
// makes the window, fills it and destroys it when it has been closed.
#pragma once

#include <memory>

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QPrinter;
class QProgressBar;
class QScrollArea;
class TQuickRep;
class PageSet;
class PreviewPageView;

class TQRStandardPreview : public QMainWindow {
    Q_OBJECT
public:
    // The window previews pages of `report`; it does not own the report.
    explicit TQRStandardPreview(TQuickRep* report, QWidget* parent = nullptr);
    ~TQRStandardPreview() override;

    TQuickRep* Report() const { return report_; }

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

    // Writes the printer, copies, orientation and page range chosen in a
    // print dialog into the report's settings.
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

    QPointer<TQuickRep> report_;
    std::unique_ptr<PageSet> pages_;
    PreviewPageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    int current_ = 0;
    double zoom_ = 1.0;
    ZoomMode zoomMode_ = ZoomMode::Width;
    bool finished_ = false;
    bool closed_ = false;
    int runPages_ = 0;  // pages the run made
    QAction* printerSetup_ = nullptr;
    QAction* print_ = nullptr;
    QAction* save_ = nullptr;
    QAction* load_ = nullptr;
};
