#include "ReportPages.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include "QuickRpt.h"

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

QFont MakeQtFont(const QString& name, int points, unsigned styleBits)
{
    QFont q(name);
    q.setPointSize(points > 0 ? points : 1);
    const TFontStyles style = TFontStyles::FromBits(styleBits);
    q.setBold(style.Contains(fsBold));
    q.setItalic(style.Contains(fsItalic));
    q.setUnderline(style.Contains(fsUnderline));
    q.setStrikeOut(style.Contains(fsStrikeOut));
    return q;
}

void PageSet::AddPage(const PageItems& items)
{
    pages_.emplace_back(items.begin(), items.end());
}

void PageSet::Clear()
{
    pages_.clear();
    fonts_.clear();
    qfonts_.clear();
    fontKeys_.clear();
}

uint16_t PageSet::FontIndex(const TFont& font)
{
    PageFont f;
    f.name = font.Name();
    f.size = font.Size();
    f.style = font.Style().Bits();
    f.color = font.Color().rgba();
    return AddFont(f);
}

uint16_t PageSet::AddFont(const PageFont& f)
{
    // Reports use a handful of fonts; a plain scan beats building a key.
    if (fonts_.size() <= 16) {
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == f)
                return static_cast<uint16_t>(i);
    }
    const QString key = f.name + QChar(0) + QString::number(f.size) + QChar(0)
        + QString::number(f.style) + QChar(0) + QString::number(f.color);
    auto it = fontKeys_.constFind(key);
    if (it != fontKeys_.constEnd())
        return it.value();
    // Beyond the index range every further font shares the last slot's index;
    // no report comes near it.
    if (fonts_.size() >= 0xFFFF)
        return 0xFFFE;
    const auto index = static_cast<uint16_t>(fonts_.size());
    fonts_.push_back(f);
    qfonts_.push_back(MakeQtFont(f.name, f.size, f.style));
    fontKeys_.insert(key, index);
    return index;
}

void PageSet::Swap(PageSet& other) noexcept
{
    std::swap(paperWidth, other.paperWidth);
    std::swap(paperLength, other.paperLength);
    pages_.swap(other.pages_);
    fonts_.swap(other.fonts_);
    qfonts_.swap(other.qfonts_);
    fontKeys_.swap(other.fontKeys_);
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

} // namespace

void PaintPageItems(QPainter& painter, const PageSet& set, const PageItems& items, const DeviceMap& map)
{
    InkedAreas inked;
    int currentFont = -1;
    int64_t currentColor = -1;
    FontMetrics metrics;
    // Ink of an auto-sized label is taken to reach the device's right edge
    // until its width is measured.
    const double farRight = 1e9;
    for (const PageItem& item : items) {
        const int x = map.X(item.left);
        const int y = map.Y(item.top);
        if (item.kind == PageItem::Fill) {
            const int w = map.X(item.left + item.width) - x;
            const int h = map.Y(item.top + item.height) - y;
            if (w > 0 && h > 0 && inked.Covers(QRectF(x, y, w, h)))
                painter.fillRect(QRect(x, y, w, h), Qt::white);
            continue;
        }
        if (item.font >= set.Fonts().size())
            continue;
        if (item.font != currentFont) {
            currentFont = item.font;
            painter.setFont(set.QtFont(item.font));
            const uint32_t color = set.Fonts()[item.font].color;
            if (color != currentColor) {
                painter.setPen(QColor::fromRgba(color));
                currentColor = color;
            }
        }
        const QRectF area = item.text.size() > kLongText ? PaintableArea(painter) : QRectF();
        if (item.flags & PageItem::AutoSize) {
            const bool oneLine = !item.text.contains(QChar('\n'));
            if (metrics.font != item.font) {
                const QFontMetricsF fm(painter.font(), painter.device());
                metrics = {item.font, fm.ascent(), fm.height()};
            }
            if (oneLine) {
                const QRectF reach(x, y, farRight, std::ceil(metrics.height));
                const QFontMetricsF fm(painter.font(), painter.device());
                const QString text = VisibleLine(fm, item.text, area.right() - x);
                if (inked.Covers(reach)) {
                    const QRectF box(x, y, std::ceil(fm.horizontalAdvance(text)), std::ceil(metrics.height));
                    painter.fillRect(box, Qt::white);
                    inked.Add(box);
                } else {
                    inked.Add(reach);
                }
                painter.drawText(QPointF(x, y + metrics.ascent), text);
            } else {
                const QFontMetricsF fm(painter.font(), painter.device());
                const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
                const QString text = VisibleLines(fm, item.text, area.right() - x, y, area.bottom());
                const QRectF r = fm.boundingRect(QRectF(x, y, 0, 0), flags, text);
                const QRectF box(x, y, std::ceil(r.width()), std::ceil(r.height()));
                if (inked.Covers(box))
                    painter.fillRect(box, Qt::white);
                inked.Add(box);
                painter.drawText(r, flags, text);
            }
        } else {
            const int w = map.X(item.left + item.width) - x;
            const int h = map.Y(item.top + item.height) - y;
            if (w <= 0 || h <= 0)
                continue;
            const QRect r(x, y, w, h);
            if (inked.Covers(r))
                painter.fillRect(r, Qt::white);
            inked.Add(r);
            int flags = Qt::AlignLeft | Qt::AlignTop;
            if (item.flags & PageItem::WordWrap)
                flags |= Qt::TextWordWrap;
            painter.save();
            painter.setClipRect(r);
            QString text = item.text;
            if (text.size() > kLongText) {
                const QRectF shown = area.intersected(r);
                text = (item.flags & PageItem::WordWrap)
                           ? VisibleWrapped(painter, text, r.width(), std::max(0.0, shown.bottom() - y))
                           : VisibleLines(QFontMetricsF(painter.font(), painter.device()), text,
                                          shown.right() - x, y, shown.bottom());
            }
            painter.drawText(r, flags, text);
            painter.restore();
        }
    }
}
