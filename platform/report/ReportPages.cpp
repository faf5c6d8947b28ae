#include "ReportPages.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "QuickRpt.h"

int DeviceMap::X(double p) const
{
    return static_cast<int>(std::nearbyint((p - offsetX) * dpiX / 254.0));
}

int DeviceMap::Y(double p) const
{
    return static_cast<int>(std::nearbyint((p - offsetY) * dpiY / 254.0));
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
    QFont q(f.name);
    q.setPointSize(f.size > 0 ? f.size : 1);
    const TFontStyles style = TFontStyles::FromBits(f.style);
    q.setBold(style.Contains(fsBold));
    q.setItalic(style.Contains(fsItalic));
    q.setUnderline(style.Contains(fsUnderline));
    q.setStrikeOut(style.Contains(fsStrikeOut));
    qfonts_.push_back(q);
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

void PaintPageItems(QPainter& painter, const PageSet& set, const PageItems& items, const DeviceMap& map)
{
    int currentFont = -1;
    int64_t currentColor = -1;
    for (const PageItem& item : items) {
        const int x = map.X(item.left);
        const int y = map.Y(item.top);
        if (item.kind == PageItem::Fill) {
            const int w = map.X(item.left + item.width) - x;
            const int h = map.Y(item.top + item.height) - y;
            if (w > 0 && h > 0)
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
        if (item.flags & PageItem::AutoSize) {
            const QFontMetricsF fm(painter.font(), painter.device());
            if (!item.text.contains(QChar('\n'))) {
                const double w = fm.horizontalAdvance(item.text);
                const double h = fm.height();
                painter.fillRect(QRectF(x, y, std::ceil(w), std::ceil(h)), Qt::white);
                painter.drawText(QPointF(x, y + fm.ascent()), item.text);
            } else {
                const QRectF r = fm.boundingRect(QRectF(x, y, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, item.text);
                painter.fillRect(QRectF(x, y, std::ceil(r.width()), std::ceil(r.height())), Qt::white);
                painter.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, item.text);
            }
        } else {
            const int w = map.X(item.left + item.width) - x;
            const int h = map.Y(item.top + item.height) - y;
            if (w <= 0 || h <= 0)
                continue;
            const QRect r(x, y, w, h);
            painter.fillRect(r, Qt::white);
            int flags = Qt::AlignLeft | Qt::AlignTop;
            if (item.flags & PageItem::WordWrap)
                flags |= Qt::TextWordWrap;
            painter.save();
            painter.setClipRect(r);
            painter.drawText(r, flags, item.text);
            painter.restore();
        }
    }
}
