#include "PaintPage.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

int ClippedCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::nearbyint(value), double(-kDeviceLimit), double(kDeviceLimit)));
}

int DeviceMap::X(double p) const
{
    return ClippedCoordinate((p - offsetX) * dpiX / 254.0);
}

int DeviceMap::Y(double p) const
{
    return ClippedCoordinate((p - offsetY) * dpiY / 254.0);
}

namespace {

// Where this page already carries ink. A white fill over blank paper changes
// nothing, so fills are painted only where they cover earlier text.
class InkedAreas {
public:
    bool Covers(const QRectF& r) const
    {
        for (const QRectF& a : areas_)
            if (a.intersects(r))
                return true;
        return false;
    }
    void Add(const QRectF& r) { areas_.push_back(r); }

private:
    std::vector<QRectF> areas_;
};

// A long text is cut to what can show within `area` before it is laid out:
// laying out all of a text of millions of characters takes seconds at every
// paint. Texts of up to kLongText characters are drawn whole.
constexpr qsizetype kLongText = 4096;
constexpr qsizetype kChunk = 1024;

// The part of the device that painting can reach, in the painter's coordinates.
QRectF PaintableArea(QPainter& painter)
{
    const QPaintDevice* d = painter.device();
    QRectF area = painter.combinedTransform().inverted().mapRect(QRectF(0, 0, d->width(), d->height()));
    if (painter.hasClipping())
        area = area.intersected(painter.clipBoundingRect());
    return area;
}

qsizetype AfterSurrogate(const QString& text, qsizetype end)
{
    return end < text.size() && end > 0 && text[end - 1].isHighSurrogate() ? end + 1 : end;
}

// The start of one line of text that reaches `room` pixels, and one chunk more,
// so that the shaping at the cut stays out of sight.
QString VisibleLine(const QFontMetricsF& fm, const QString& text, double room)
{
    if (text.size() <= kLongText)
        return text;
    qsizetype end = 0;
    double advance = 0;
    while (end < text.size() && advance <= room) {
        const qsizetype next = AfterSurrogate(text, std::min(text.size(), end + kChunk));
        advance += fm.horizontalAdvance(text.mid(end, next - end));
        end = next;
    }
    return text.left(AfterSurrogate(text, std::min(text.size(), end + kChunk)));
}

// Unwrapped lines that start above `bottom`, each cut to `room`.
QString VisibleLines(const QFontMetricsF& fm, const QString& text, double room, double top, double bottom)
{
    if (text.size() <= kLongText)
        return text;
    const qsizetype lines = static_cast<qsizetype>(std::max(0.0, (bottom - top) / fm.lineSpacing())) + 2;
    QString out;
    qsizetype start = 0;
    for (qsizetype n = 0; n < lines && start <= text.size(); ++n) {
        qsizetype nl = text.indexOf(QChar('\n'), start);
        if (nl < 0)
            nl = text.size();
        if (n > 0)
            out += QChar('\n');
        out += VisibleLine(fm, text.mid(start, nl - start), room);
        start = nl + 1;
    }
    return out;
}

// The start of a text word-wrapped at `width` whose lines reach `height`,
// and two lines more. Laid out on growing prefixes, since a line can hold
// one word of any length; at most kWrapLimit characters are laid out.
constexpr qsizetype kWrapLimit = 64 * kLongText;

QString VisibleWrapped(QPainter& painter, const QString& text, double width, double height)
{
    if (text.size() <= kLongText)
        return text;
    const QFontMetricsF fm(painter.font(), painter.device());
    const double limit = height + 2 * fm.lineSpacing();
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    for (qsizetype prefix = 16 * kLongText;; prefix *= 4) {
        const bool whole = prefix >= text.size();
        const bool last = prefix >= kWrapLimit;
        QString part = text.left(whole ? text.size() : AfterSurrogate(text, prefix));
        part.replace(QChar('\n'), QChar::LineSeparator);
        QTextLayout layout(part, painter.font(), painter.device());
        layout.setTextOption(option);
        layout.beginLayout();
        double used = 0;
        qsizetype end = -1;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            used += line.height();
            if (used > limit) {
                end = line.textStart() + line.textLength();
                break;
            }
        }
        layout.endLayout();
        if (whole)
            return text;
        // A cut well inside the prefix is where the whole text would have it.
        if (end >= 0 && end < part.size() - kLongText)
            return text.left(end);
        if (last)
            return text.left(part.size());
    }
}

struct FontMetrics {
    int font = -1;
    double ascent = 0;
    double height = 0;
};

// Paints the items of one page in order, keeping what the page has inked so
// far and the font and colour last set.
class PagePainter {
public:
    PagePainter(QPainter& painter, const PageSet& set, const DeviceMap& map)
        : painter_(painter), set_(set), map_(map) {}

    void Paint(const PageItem& item)
    {
        if (item.kind == PageItem::Fill) {
            PaintFill(item);
            return;
        }
        if (item.font >= set_.Fonts().size())
            return;
        UseFont(item.font);
        const QRectF area = item.text.size() > kLongText ? PaintableArea(painter_) : QRectF();
        if (item.flags & PageItem::AutoSize)
            PaintAutoSized(item, area);
        else
            PaintFixed(item, area);
    }

private:
    // A white fill shows only where it covers earlier ink.
    void PaintFill(const PageItem& item)
    {
        const int x = map_.X(item.left);
        const int y = map_.Y(item.top);
        const int w = map_.X(item.left + item.width) - x;
        const int h = map_.Y(item.top + item.height) - y;
        if (w > 0 && h > 0 && inked_.Covers(QRectF(x, y, w, h)))
            painter_.fillRect(QRect(x, y, w, h), Qt::white);
    }

    void UseFont(uint16_t font)
    {
        if (font == currentFont_)
            return;
        currentFont_ = font;
        painter_.setFont(set_.QtFont(font));
        const uint32_t color = set_.Fonts()[font].color;
        if (color != currentColor_) {
            painter_.setPen(QColor::fromRgba(color));
            currentColor_ = color;
        }
    }

    // An auto-sized label is drawn at its text's size, from its top left corner.
    void PaintAutoSized(const PageItem& item, const QRectF& area)
    {
        const int x = map_.X(item.left);
        const int y = map_.Y(item.top);
        const bool oneLine = !item.text.contains(QChar('\n'));
        if (metrics_.font != item.font) {
            const QFontMetricsF fm(painter_.font(), painter_.device());
            metrics_ = {item.font, fm.ascent(), fm.height()};
        }
        const QFontMetricsF fm(painter_.font(), painter_.device());
        if (oneLine) {
            // Its ink is taken to reach the device's right edge until its
            // width is measured.
            const QRectF reach(x, y, kFarRight, std::ceil(metrics_.height));
            const QString text = VisibleLine(fm, item.text, area.right() - x);
            if (inked_.Covers(reach)) {
                const QRectF box(x, y, std::ceil(fm.horizontalAdvance(text)), std::ceil(metrics_.height));
                painter_.fillRect(box, Qt::white);
                inked_.Add(box);
            } else {
                inked_.Add(reach);
            }
            painter_.drawText(QPointF(x, y + metrics_.ascent), text);
        } else {
            const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
            const QString text = VisibleLines(fm, item.text, area.right() - x, y, area.bottom());
            const QRectF r = fm.boundingRect(QRectF(x, y, 0, 0), flags, text);
            const QRectF box(x, y, std::ceil(r.width()), std::ceil(r.height()));
            if (inked_.Covers(box))
                painter_.fillRect(box, Qt::white);
            inked_.Add(box);
            painter_.drawText(r, flags, text);
        }
    }

    // A fixed-size label is drawn within its box, wrapped when asked.
    void PaintFixed(const PageItem& item, const QRectF& area)
    {
        const int x = map_.X(item.left);
        const int y = map_.Y(item.top);
        const int w = map_.X(item.left + item.width) - x;
        const int h = map_.Y(item.top + item.height) - y;
        if (w <= 0 || h <= 0)
            return;
        const QRect r(x, y, w, h);
        if (inked_.Covers(r))
            painter_.fillRect(r, Qt::white);
        inked_.Add(r);
        int flags = Qt::AlignLeft | Qt::AlignTop;
        if (item.flags & PageItem::WordWrap)
            flags |= Qt::TextWordWrap;
        painter_.save();
        painter_.setClipRect(r);
        QString text = item.text;
        if (text.size() > kLongText) {
            const QRectF shown = area.intersected(r);
            text = (item.flags & PageItem::WordWrap)
                       ? VisibleWrapped(painter_, text, r.width(), std::max(0.0, shown.bottom() - y))
                       : VisibleLines(QFontMetricsF(painter_.font(), painter_.device()), text,
                                      shown.right() - x, y, shown.bottom());
        }
        painter_.drawText(r, flags, text);
        painter_.restore();
    }

    static constexpr double kFarRight = 1e9;

    QPainter& painter_;
    const PageSet& set_;
    const DeviceMap& map_;
    InkedAreas inked_;
    int currentFont_ = -1;
    int64_t currentColor_ = -1;
    FontMetrics metrics_;
};

} // namespace

void PaintPageItems(QPainter& painter, const PageSet& set, const PageItems& items, const DeviceMap& map)
{
    PagePainter page(painter, set, map);
    for (const PageItem& item : items)
        page.Paint(item);
}
