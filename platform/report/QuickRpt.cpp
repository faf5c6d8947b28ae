/*
 * Holds a report of text labels on bands stacked down a page, and paints it on the screen. Lengths
 * are stored in tenths of a millimetre; the public methods convert them, for page and bands by the
 * report's unit, for labels by pixels and zoom. A change to the page or a band only marks the
 * layout as out of date, and ArrangeBands works out tops and widths when they are next needed.
 * Painting turns the bands in view into page items. Report, bands and labels point at each other,
 * and each destructor cuts the links to its object.
 */
#include "QuickRpt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include "PageSet.h"
#include "PaintPage.h"

namespace {

// One counter serves bands and labels. It records the order of creation, by which both lists are
// sorted whatever the order of attaching.
std::atomic<uint64_t> nextSequence{1};

// Screen pixels at a zoom (in per cent) to tenths of a millimetre, and back.
double PixelsToTenths(double pixels, double dpi, int zoom)
{
    // At 96 dpi and 100 per cent, 96 pixels are 254 tenths, one inch; at 200 per cent the same 96
    // pixels cover only 127.
    return pixels * (254 / dpi) / zoom * 100;
}

double TenthsToPixels(double tenths, double dpi, int zoom)
{
    return tenths / (254 / dpi) * zoom / 100;
}

} // namespace

// ---- TQRBandSize

double TQRBandSize::Height() const
{
    // A band without a report counts in millimetres: a stored height of 50 reads as 5.
    const TQuickRep* r = band_->report_;
    return r ? r->FromNative(band_->height_) : band_->height_ / 10;
}

void TQRBandSize::SetHeight(double value)
{
    TQuickRep* r = band_->report_;
    band_->height_ = r ? r->ToNative(value) : value * 10;
    if (r)
        r->InvalidateLayout();
}

double TQRBandSize::Width() const
{
    const TQuickRep* r = band_->report_;
    return r ? r->FromNative(band_->NativeWidth()) : band_->width_ / 10;
}

void TQRBandSize::SetWidth(double value)
{
    TQuickRep* r = band_->report_;
    band_->width_ = r ? r->ToNative(value) : value * 10;
    // The report's layout gives every band the page's width again.
    if (r)
        r->InvalidateLayout();
}

// ---- TQRPage

TQRPage::TQRPage(TQuickRep* report) : report_(report)
{
    // Written straight into the array, since Set would call back into a report whose constructor
    // is still running.
    values_ = {140, 1000, 0, 1000, 0, 0, 0};
}

double TQRPage::Get(Index i) const
{
    return report_->FromNative(values_[i]);
}

void TQRPage::Set(Index i, double value)
{
    values_[i] = report_->ToNative(value);
    report_->PageChanged();
}

double TQRPage::Length() const { return Get(iLength); }
double TQRPage::Width() const { return Get(iWidth); }
double TQRPage::TopMargin() const { return Get(iTopMargin); }
double TQRPage::BottomMargin() const { return Get(iBottomMargin); }
double TQRPage::LeftMargin() const { return Get(iLeftMargin); }
double TQRPage::RightMargin() const { return Get(iRightMargin); }
double TQRPage::ColumnSpace() const { return Get(iColumnSpace); }

// Ignored unless the paper is Custom, as a named size fixes both dimensions; SetWidth follows the
// same rule.
void TQRPage::SetLength(double value)
{
    if (paperSize_ == TQRPaperSize::Custom)
        Set(iLength, value);
}

void TQRPage::SetWidth(double value)
{
    if (paperSize_ == TQRPaperSize::Custom)
        Set(iWidth, value);
}

void TQRPage::SetTopMargin(double value) { Set(iTopMargin, value); }
void TQRPage::SetBottomMargin(double value) { Set(iBottomMargin, value); }
void TQRPage::SetLeftMargin(double value) { Set(iLeftMargin, value); }
void TQRPage::SetRightMargin(double value) { Set(iRightMargin, value); }
void TQRPage::SetColumnSpace(double value) { Set(iColumnSpace, value); }

void TQRPage::SetValues(const std::array<double, 7>& values)
{
    values_ = values;
    report_->PageChanged();
}

// Custom returns early and keeps the dimensions in force, now open to SetWidth and SetLength. The
// figures are tenths of a millimetre, so A4 is 210 by 297 mm, and are stored without conversion by
// unit. Margins stay as they are.
void TQRPage::SetPaperSize(TQRPaperSize size)
{
    paperSize_ = size;
    double w = 0, l = 0;
    switch (size) {
    case TQRPaperSize::Letter: w = 2159; l = 2794; break;
    case TQRPaperSize::Legal: w = 2159; l = 3556; break;
    case TQRPaperSize::A3: w = 2970; l = 4200; break;
    case TQRPaperSize::A4: case TQRPaperSize::Default: w = 2100; l = 2970; break;
    case TQRPaperSize::A5: w = 1480; l = 2100; break;
    case TQRPaperSize::B5: w = 1820; l = 2570; break;
    case TQRPaperSize::Custom: return;
    }
    values_[iWidth] = w;
    values_[iLength] = l;
    report_->PageChanged();
}

// ---- TQuickRep

TQuickRep::TQuickRep(QWidget* parent)
    : QWidget(parent), page_(this), dpi_(ScreenDpi()), screenFonts_(std::make_unique<PageSet>())
{
    PageChanged();
}

TQuickRep::~TQuickRep()
{
    // Bands that are children of this widget are deleted after this body, by the base class; with
    // the pointer still set they would call RemoveBand on a list that is gone.
    for (TQRStringsBand* band : bands_)
        band->report_ = nullptr;
}

void TQuickRep::SetZoom(int zoom)
{
    if (zoom < 1 || zoom > 300)
        return;
    zoom_ = zoom;
    PageChanged();
}

// An inch gives 254 whether it comes as 25.4 mm, as 1 inch or, at 96 dpi and 100 per cent, as 96
// pixels. In pixels the result depends on the zoom at the time of the call.
double TQuickRep::ToNative(double v) const
{
    switch (units_) {
    case TQRUnit::MM: return v * 10;
    case TQRUnit::Inches: return v * 254;
    case TQRUnit::Pixels: return PixelsToTenths(v, dpi_, zoom_);
    case TQRUnit::Characters: {
        // Character cells of the report's font; never used by the program.
        return v * (254 / dpi_) * std::abs(font_.Height());
    }
    case TQRUnit::Native: return v;
    }
    return v;
}

double TQuickRep::FromNative(double s) const
{
    switch (units_) {
    case TQRUnit::MM: return s / 10;
    case TQRUnit::Inches: return s / 254;
    case TQRUnit::Pixels: return TenthsToPixels(s, dpi_, zoom_);
    case TQRUnit::Characters: return s / ((254 / dpi_) * std::abs(font_.Height()));
    case TQRUnit::Native: return s;
    }
    return s;
}

void TQuickRep::PageChanged()
{
    const DeviceMap map(dpi_ * zoom_ / 100.0);
    const auto& v = page_.values_;
    resize(std::max(0, map.X(v[TQRPage::iWidth])), std::max(0, map.Y(v[TQRPage::iLength])));
    InvalidateLayout();
}

// A repaint is asked for only when the flag goes up, so many changes in a row cost one request.
void TQuickRep::InvalidateLayout()
{
    if (!layoutDirty_) {
        layoutDirty_ = true;
        update();
    }
}

// Paper 2100 wide with side margins of 100 gives every band the width 1900. With a top margin of
// 100 and heights of 50 and 80, the tops are 100 and 150, and a third band starts at 230.
void TQuickRep::ArrangeBands() const
{
    if (!layoutDirty_)
        return;
    layoutDirty_ = false;
    const auto& v = page_.values_;
    const double width = v[TQRPage::iWidth] - v[TQRPage::iLeftMargin] - v[TQRPage::iRightMargin];
    double top = v[TQRPage::iTopMargin];
    for (TQRStringsBand* band : bands_) {
        band->width_ = width;
        band->top_ = top;
        top += band->height_;
    }
}

void TQuickRep::AddBand(TQRStringsBand* band)
{
    // Bands are kept in creation order; a new band almost always goes last.
    auto at = bands_.end();
    // A band made earlier but attached later is put in by search: with 3, 7 and 9 in the list, 5
    // goes before 7.
    if (!bands_.empty() && bands_.back()->Sequence() > band->Sequence())
        at = std::upper_bound(bands_.begin(), bands_.end(), band,
                              [](const TQRStringsBand* a, const TQRStringsBand* b) { return a->Sequence() < b->Sequence(); });
    bands_.insert(at, band);
    InvalidateLayout();
}

void TQuickRep::RemoveBand(TQRStringsBand* band)
{
    auto it = std::find(bands_.begin(), bands_.end(), band);
    if (it != bands_.end())
        bands_.erase(it);
    ++removals_;
    InvalidateLayout();
}

// While the scope is open, lengths that pass through ToNative or FromNative are plain tenths of a
// millimetre. End sets the unit to millimetres, whatever it was before.
TQuickRep::BusyScope::BusyScope(TQuickRep& report) : report_(&report)
{
    report.busy_ = true;
    report.units_ = TQRUnit::Native;
}

void TQuickRep::BusyScope::End()
{
    if (report_) {
        report_->units_ = TQRUnit::MM;
        report_->busy_ = false;
    }
    report_.clear();
}

void TQuickRep::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The search below reads top_ directly, so the layout must be up to date by then.
    ArrangeBands();
    const DeviceMap map(dpi_ * zoom_ / 100.0);
    const QRect dirty = event->rect();
    const double left = page_.values_[TQRPage::iLeftMargin];
    PageItems items;
    // Bands are stacked in order, so the first visible one is found by search.
    auto first = std::lower_bound(bands_.begin(), bands_.end(), dirty.top(),
                                  [&](const TQRStringsBand* b, int y) { return map.Y(b->top_ + b->height_) < y; });
    // With bands 20 pixels high from the top edge and rows 100 to 139 to repaint, the search
    // passes over the four bands that end by row 80, and the loop stops at the one starting at
    // 140, so three are drawn.
    for (auto it = first; it != bands_.end(); ++it) {
        const TQRStringsBand* band = *it;
        if (map.Y(band->top_) > dirty.bottom())
            break;
        band->AppendPageItems(items, *screenFonts_, left, band->top_, band->width_);
    }
    // Drawn at the screen's density and scaled by the zoom, texts included.
    const DeviceMap screen(dpi_);
    painter.scale(zoom_ / 100.0, zoom_ / 100.0);
    PaintPageItems(painter, *screenFonts_, items, screen);
}

// ---- TQRStringsBand

TQRStringsBand::TQRStringsBand(QObject* owner)
    : QObject(owner), size_(this), sequence_(nextSequence++) {}

TQRStringsBand::~TQRStringsBand()
{
    if (report_)
        report_->RemoveBand(this);
    for (TQRLabel* label : labels_)
        label->band_ = nullptr;
}

void TQRStringsBand::SetParent(TQuickRep* report)
{
    if (report == report_)
        return;
    // Sizes are kept in tenths of a mm, so they survive the change of units.
    if (report_)
        report_->RemoveBand(this);
    report_ = report;
    if (report_) {
        // Attaching replaces the band's font by the report's, so a font of its own must be set
        // afterwards. Labels already on the band keep theirs.
        font_ = report_->Font();
        report_->AddBand(this);
    }
}

double TQRStringsBand::NativeWidth() const
{
    if (report_)
        report_->ArrangeBands();
    return width_;
}

double TQRStringsBand::NativeTop() const
{
    if (report_)
        report_->ArrangeBands();
    return top_;
}

// Places the band where the caller says, not at its own top_. The fill comes first in the list,
// ahead of the labels that lie on it. For a band at left 100 and top 250, a label at 30 and 5
// lands at 130 and 255.
void TQRStringsBand::AppendPageItems(PageItems& items, PageSet& fonts, double left, double top,
                                     double width) const
{
    if (height_ <= 0)
        return;
    PageItem fill;
    fill.left = left;
    fill.top = top;
    fill.width = width;
    fill.height = height_;
    items.push_back(std::move(fill));
    for (const TQRLabel* label : labels_) {
        PageItem text;
        text.kind = PageItem::Text;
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

void TQRStringsBand::AddLabel(TQRLabel* label)
{
    auto at = labels_.end();
    if (!labels_.empty() && labels_.back()->sequence_ > label->sequence_)
        at = std::upper_bound(labels_.begin(), labels_.end(), label,
                              [](const TQRLabel* a, const TQRLabel* b) { return a->sequence_ < b->sequence_; });
    labels_.insert(at, label);
    if (report_)
        report_->update();
}

void TQRStringsBand::RemoveLabel(TQRLabel* label)
{
    auto it = std::find(labels_.begin(), labels_.end(), label);
    if (it != labels_.end())
        labels_.erase(it);
    if (report_)
        report_->update();
}

// ---- TQRLabel

TQRLabel::TQRLabel(QObject* owner)
    : QObject(owner), dpi_(ScreenDpi()), sequence_(nextSequence++)
{
    // A label's size before it is set: 65 by 17 pixels.
    width_ = PixelsToNative(65);
    height_ = PixelsToNative(17);
}

TQRLabel::~TQRLabel()
{
    if (band_)
        band_->RemoveLabel(this);
}

void TQRLabel::SetParent(TQRStringsBand* band)
{
    if (band == band_)
        return;
    if (band_)
        band_->RemoveLabel(this);
    band_ = band;
    if (band_) {
        font_ = band_->Font();
        band_->AddLabel(this);
    }
}

AnsiString TQRLabel::Caption() const
{
    return text_.toStdString();
}

void TQRLabel::SetCaption(const AnsiString& caption)
{
    text_ = QString::fromStdString(caption);
    // The width is not measured here but each time it is read, so a later change of font counts
    // too. With auto-size on, a new caption also overrides an earlier SetWidth.
    if (autoSize_)
        widthFollowsText_ = true;
}

void TQRLabel::SetAutoSize(bool value)
{
    // Turning it off keeps the width that the text gave.
    if (!value && widthFollowsText_) {
        // Must be measured before autoSize_ and the flag change hands to the fixed width. Turning
        // auto-size on, by contrast, changes no width until the next SetCaption.
        width_ = TextWidth();
        widthFollowsText_ = false;
    }
    autoSize_ = value;
}

double TQRLabel::NativeWidth() const
{
    return widthFollowsText_ ? TextWidth() : width_;
}

double TQRLabel::TextWidth() const
{
    // Font metrics need a QGuiApplication; without one the stored width is used.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return width_;
    const QFontMetrics metrics(MakeQtFont(font_.Name(), font_.Size(), font_.Style().Bits()));
    int widest = 0;
    for (const QString& line : text_.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return PixelsToNative(widest);
}

double TQRLabel::PixelsToNative(int pixels) const
{
    const int zoom = band_ && band_->report_ ? band_->report_->Zoom() : 100;
    return PixelsToTenths(pixels, dpi_, zoom);
}

int TQRLabel::NativeToPixels(double value) const
{
    const int zoom = band_ && band_->report_ ? band_->report_->Zoom() : 100;
    const double pixels = std::nearbyint(TenthsToPixels(value, dpi_, zoom));
    // Converting NaN or a number beyond the range of int is undefined in C++, so NaN gives 0 and
    // anything else is clamped before the cast.
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

// Pixels are those of the current zoom: a left of 10 set at 100 per cent reads as 20 at 200.
int TQRLabel::Left() const { return NativeToPixels(left_); }
void TQRLabel::SetLeft(int pixels) { left_ = PixelsToNative(pixels); }
int TQRLabel::Top() const { return NativeToPixels(top_); }
void TQRLabel::SetTop(int pixels) { top_ = PixelsToNative(pixels); }
int TQRLabel::Width() const { return NativeToPixels(NativeWidth()); }

void TQRLabel::SetWidth(int pixels)
{
    width_ = PixelsToNative(pixels);
    // The given width holds until the next caption, which takes over again if auto-size is on.
    widthFollowsText_ = false;
}
int TQRLabel::Height() const { return NativeToPixels(height_); }
void TQRLabel::SetHeight(int pixels) { height_ = PixelsToNative(pixels); }
