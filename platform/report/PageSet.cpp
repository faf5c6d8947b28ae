#include "PageSet.h"

#include <utility>

#include "ReportFont.h"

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
