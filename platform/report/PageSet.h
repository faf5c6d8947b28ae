// Pages as drawing records: the page model that the output run fills, the
// preview window keeps and the preview file stores.
//
// A page is a short list of records (white fills and text labels) with
// positions in tenths of a millimetre from the paper's corner; fonts are kept
// once per page set and named by index. Texts share their data with the
// labels' captions.
#pragma once

#include <cstdint>
#include <vector>

#include <QFont>
#include <QHash>
#include <QString>

class TFont;

struct PageItem {
    enum Kind : uint8_t { Fill = 0, Text = 1 };
    enum Flag : uint8_t { AutoSize = 1, WordWrap = 2 };
    double left = 0, top = 0, width = 0, height = 0;  // tenths of a mm
    QString text;
    uint16_t font = 0;
    uint8_t kind = Fill;
    uint8_t flags = 0;
    bool operator==(const PageItem&) const = default;
};

using PageItems = std::vector<PageItem>;

struct PageFont {
    QString name;
    int size = 8;      // points
    unsigned style = 0;  // TFontStyles bits
    uint32_t color = 0xFF000000;  // ARGB
    bool operator==(const PageFont&) const = default;
};

class PageSet {
public:
    double paperWidth = 2100;   // tenths of a mm
    double paperLength = 2970;

    int PageCount() const { return static_cast<int>(pages_.size()); }
    const PageItems& Page(int index) const { return pages_[index]; }
    // Keeps a page; its items are copied to a tight vector.
    void AddPage(const PageItems& items);
    void Clear();

    uint16_t FontIndex(const TFont& font);
    uint16_t AddFont(const PageFont& font);
    const std::vector<PageFont>& Fonts() const { return fonts_; }
    const QFont& QtFont(uint16_t index) const { return qfonts_[index]; }

    void Swap(PageSet& other) noexcept;

private:
    std::vector<PageItems> pages_;
    std::vector<PageFont> fonts_;
    std::vector<QFont> qfonts_;
    QHash<QString, uint16_t> fontKeys_;
};
