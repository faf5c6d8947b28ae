// The report component: a report with one page description, one set of
// printer settings and an ordered set of strings bands holding text labels,
// printed through CUPS or shown in a preview window.
//
// Ownership: bands and labels are light QObjects owned by their QObject
// parent (the "owner"); placing them (SetParent) only links them into the
// report or band, it does not transfer ownership. Destroying a band or label
// unlinks it; destroying a report or band unlinks what is placed in it.
//
// Measures are kept in tenths of a millimetre and converted at every read and
// write from and to the report's Units (page measures and band sizes) or
// screen pixels (label positions and sizes).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "PrinterError.h"
#include "PrinterSettings.h"
#include "ReportFont.h"
#include "WideText.h"

class TQuickRep;
class TQRStringsBand;
class TQRLabel;
class PageSet;
struct PageItem;

enum class TQRUnit { MM, Inches, Pixels, Characters, Native };

enum class TQRPaperSize { Default, Letter, Legal, A3, A4, A5, B5, Custom };

// Height and width of a band in its report's Units (millimetres when the
// band is not placed in a report).
class TQRBandSize {
public:
    double Height() const;
    void SetHeight(double value);
    double Width() const;
    void SetWidth(double value);

private:
    friend class TQRStringsBand;
    explicit TQRBandSize(TQRStringsBand* band) : band_(band) {}
    TQRStringsBand* band_;  // the band this size belongs to, not owned
};

// The report's page description. Length and Width are taken only while the
// paper size is Custom; writing them re-arranges the report's bands.
class TQRPage {
public:
    double Length() const;
    void SetLength(double value);
    double Width() const;
    void SetWidth(double value);
    double TopMargin() const;
    void SetTopMargin(double value);
    double BottomMargin() const;
    void SetBottomMargin(double value);
    double LeftMargin() const;
    void SetLeftMargin(double value);
    double RightMargin() const;
    void SetRightMargin(double value);
    double ColumnSpace() const;
    void SetColumnSpace(double value);

    // BottomMargin, Length, TopMargin, Width, LeftMargin, RightMargin,
    // ColumnSpace in tenths of a millimetre.
    std::array<double, 7> Values() const { return values_; }
    void SetValues(const std::array<double, 7>& values);

    TQRPaperSize PaperSize() const { return paperSize_; }
    void SetPaperSize(TQRPaperSize size);
    TPrinterOrientation Orientation() const { return orientation_; }
    void SetOrientation(TPrinterOrientation orientation) { orientation_ = orientation; }
    int Columns() const { return columns_; }
    void SetColumns(int columns) { if (columns >= 1) columns_ = columns; }

    enum Index { iBottomMargin, iLength, iTopMargin, iWidth, iLeftMargin, iRightMargin, iColumnSpace };

private:
    friend class TQuickRep;
    explicit TQRPage(TQuickRep* report);
    double Get(Index i) const;
    void Set(Index i, double value);
    TQuickRep* report_;  // the owning report, not owned
    std::array<double, 7> values_{};
    TQRPaperSize paperSize_ = TQRPaperSize::Custom;
    TPrinterOrientation orientation_ = poPortrait;
    int columns_ = 1;
};

struct TQROptions {
    bool FirstPageHeader = true;
    bool LastPageFooter = true;
    bool Compression = false;
    bool operator==(const TQROptions&) const = default;
};

// The report component. As a widget it draws its page at its zoom (white
// page, bands one under the other with their labels) and takes the page's
// size in screen pixels.
class TQuickRep : public QWidget {
    Q_OBJECT
public:
    // Made with the stored configuration of the label report: Units MM, Zoom
    // 100, Custom 100 x 100 mm page, bottom margin 14 mm, other margins 0,
    // one column, PrintIfEmpty, no progress window, font "MS Sans Serif" 8 pt.
    explicit TQuickRep(QWidget* parent = nullptr);
    ~TQuickRep() override;

    TQRUnit Units() const { return units_; }
    void SetUnits(TQRUnit units) { units_ = units; }
    int Zoom() const { return zoom_; }
    void SetZoom(int zoom);  // values outside 1..300 are refused (ignored)

    TQRPage& Page() { return page_; }
    const TQRPage& Page() const { return page_; }
    TQuickRepPrinterSettings& PrinterSettings() { return printerSettings_; }
    const TQuickRepPrinterSettings& PrinterSettings() const { return printerSettings_; }
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    QString ReportTitle() const { return reportTitle_; }
    void SetReportTitle(const QString& title) { reportTitle_ = title; }
    bool PrintIfEmpty() const { return printIfEmpty_; }
    void SetPrintIfEmpty(bool value) { printIfEmpty_ = value; }
    bool ShowProgress() const { return showProgress_; }
    void SetShowProgress(bool value) { showProgress_ = value; }
    TQROptions Options() const { return options_; }
    void SetOptions(const TQROptions& options) { options_ = options; }
    bool SnapToGrid() const { return snapToGrid_; }
    void SetSnapToGrid(bool value) { snapToGrid_ = value; }

    // Bands placed in the report, in creation order.
    std::vector<TQRStringsBand*> Bands() const { return bands_; }

    // True while Print or Preview produces output (a BusyScope lives).
    bool Busy() const { return busy_; }

    // Marks the report busy with its measures in native units (tenths of a
    // millimetre), as an output run needs it, until End or the scope's end;
    // the report is then idle again in millimetres. A report destroyed
    // meanwhile is left alone.
    class BusyScope {
    public:
        explicit BusyScope(TQuickRep& report);
        ~BusyScope() { End(); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
        void End();

    private:
        QPointer<TQuickRep> report_;
    };

    // Counts bands taken out of the report; a run that sees it change stops.
    uint64_t BandRemovals() const { return removals_; }

    // Print and Preview are the output run's (ReportRunner.cpp), which stands
    // above the report and the preview window.

    // Paints the report to a PDF document and hands it to CUPS as one job.
    // Returns once CUPS has taken the job; at once when busy. Throws EPrinter
    // ("No printer is installed", "There is no default printer currently
    // selected", "Printer index out of range", or CUPS's own message).
    void Print();

    // Opens a preview window on freshly made pages and runs the event loop
    // until that window is closed or the application is terminating. Returns
    // at once when busy. Throws EPrinter as Print does, except that with no
    // printer installed it previews on A4 pages.
    void Preview();

    // Lays out the bands if a placement or page change asked for it.
    void ArrangeBands() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TQRPage;
    friend class TQRBandSize;
    friend class TQRStringsBand;
    friend class TQRLabel;

    double ToNative(double value) const;    // report Units -> tenths of a mm
    double FromNative(double value) const;  // tenths of a mm -> report Units
    void PageChanged();
    void AddBand(TQRStringsBand* band);
    void RemoveBand(TQRStringsBand* band);
    void InvalidateLayout();

    TQRUnit units_ = TQRUnit::MM;
    int zoom_ = 100;
    TQRPage page_;
    TQuickRepPrinterSettings printerSettings_;
    TFont font_;
    QString reportTitle_;
    bool printIfEmpty_ = true;
    bool showProgress_ = false;
    TQROptions options_;
    bool snapToGrid_ = true;
    bool busy_ = false;
    double dpi_;
    std::vector<TQRStringsBand*> bands_;  // placed bands, not owned
    uint64_t removals_ = 0;
    mutable bool layoutDirty_ = false;
    mutable std::unique_ptr<PageSet> screenFonts_;  // fonts of the widget's painting
};

// A strings band: printed once per entry of Items.
class TQRStringsBand : public QObject {
    Q_OBJECT
public:
    explicit TQRStringsBand(QObject* owner);
    ~TQRStringsBand() override;

    // Places the band in a report (nullptr takes it out): it joins the
    // report's bands, takes the report's font, and the bands are laid out
    // again.
    void SetParent(TQuickRep* report);
    TQuickRep* ParentReport() const { return report_; }

    QStringList& Items() { return items_; }
    const QStringList& Items() const { return items_; }
    bool ForceNewPage() const { return forceNewPage_; }
    void SetForceNewPage(bool value) { forceNewPage_ = value; }
    TQRBandSize& Size() { return size_; }
    const TQRBandSize& Size() const { return size_; }
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }

    // Labels placed in the band, in creation order.
    std::vector<TQRLabel*> Labels() const { return labels_; }

    // Appends the band's page records: its white rectangle and its labels,
    // relative to the band's top left corner at (left, top), `width` wide.
    // A band of height 0 adds nothing.
    void AppendPageItems(std::vector<PageItem>& items, PageSet& fonts, double left, double top,
                         double width) const;

    // Creation number; bands print in this order.
    uint64_t Sequence() const { return sequence_; }
    // Height, width and top (within the arranged report) in tenths of a mm.
    double NativeHeight() const { return height_; }
    double NativeWidth() const;
    double NativeTop() const;

private:
    friend class TQRBandSize;
    friend class TQRLabel;
    friend class TQuickRep;
    void AddLabel(TQRLabel* label);
    void RemoveLabel(TQRLabel* label);
    TQRUnit Units() const;

    TQuickRep* report_ = nullptr;  // not owned
    QStringList items_;
    bool forceNewPage_ = false;
    TQRBandSize size_;
    TFont font_;
    double height_ = 0;  // tenths of a mm
    double width_ = 0;
    double top_ = 0;     // set by the report's layout
    uint64_t sequence_;
    std::vector<TQRLabel*> labels_;  // placed labels, not owned
};

// A text label. Position and size are screen pixels at the report's zoom,
// counted from the band's top left corner. Left aligned, opaque white.
class TQRLabel : public QObject {
    Q_OBJECT
public:
    explicit TQRLabel(QObject* owner);
    ~TQRLabel() override;

    // Places the label in a band (nullptr takes it out); it takes the band's
    // font.
    void SetParent(TQRStringsBand* band);
    TQRStringsBand* ParentBand() const { return band_; }

    AnsiString Caption() const;
    // A caption set while AutoSize is on makes the width follow the text in
    // the label's font, until a width is set or AutoSize is turned off.
    void SetCaption(const AnsiString& caption);
    const QString& Text() const { return text_; }

    int Left() const;
    void SetLeft(int pixels);
    int Top() const;
    void SetTop(int pixels);
    int Width() const;
    void SetWidth(int pixels);
    int Height() const;
    void SetHeight(int pixels);

    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    // An auto-sized label takes the size of its text when laid out for
    // output; setting it resizes nothing at once.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    // A fixed-size label wraps its text within its width when on.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value) { wordWrap_ = value; }

    // Position and size in tenths of a millimetre.
    double NativeLeft() const { return left_; }
    double NativeTop() const { return top_; }
    double NativeWidth() const;
    double NativeHeight() const { return height_; }

private:
    friend class TQRStringsBand;
    double PixelsToNative(int pixels) const;
    int NativeToPixels(double value) const;
    double TextWidth() const;  // widest line of the caption, tenths of a mm

    TQRStringsBand* band_ = nullptr;  // not owned
    QString text_;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;  // tenths of a mm
    TFont font_;
    bool autoSize_ = true;
    bool widthFollowsText_ = false;
    bool wordWrap_ = true;
    double dpi_;
    uint64_t sequence_;
};
