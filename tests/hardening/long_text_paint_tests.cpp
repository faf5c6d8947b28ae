// Texts far longer than a label can show: painted as the whole text would
// be, without laying out what cannot show (a 50 MB text once took half a
// minute at every paint of the preview).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "QuickRpt.h"
#include "PaintPage.h"

namespace {

// Builds numbered words, so that text drawn from the wrong place would look different. With lines
// set, every seventh separator is a line break: w0 to w6 stand on the first line, w7 starts the
// second.
QString Words(qsizetype size, bool lines)
{
    QString text;
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("w%1").arg(i) + ((lines && i % 7 == 6) ? QChar('\n') : QChar(' '));
    // The loop ends at or just past size; the cut makes the length exact and may split the last
    // word.
    text.truncate(size);
    return text;
}

struct Case {
    const char* name;
    uint8_t flags;
    QString text;
};

class LongTexts : public testing::Test {
protected:
    // The index is valid only in this set, so items with this font must be painted with the same
    // set.
    LongTexts() { font = set.FontIndex(TFont()); }

    PageItem Item(const Case& c) const
    {
        PageItem item;
        item.kind = PageItem::Text;
        item.flags = c.flags;
        item.font = font;
        item.left = 50;
        item.top = 40;
        item.width = 500;  // tenths of a mm: 50 x 30 mm
        item.height = 300;
        item.text = c.text;
        return item;
    }

    QImage Blank() const
    {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    PageSet set;
    uint16_t font = 0;
    DeviceMap map;
};

} // namespace

// What shows is what drawing the whole text shows.
TEST_F(LongTexts, PaintAsTheWholeText)
{
    const Case cases[] = {
        {"auto-sized line", PageItem::AutoSize | PageItem::WordWrap, Words(20000, false)},
        {"auto-sized lines", PageItem::AutoSize | PageItem::WordWrap, Words(20000, true)},
        {"wrapped box", PageItem::WordWrap, Words(100000, false)},
        {"box without wrapping", 0, Words(20000, true)},
    };
    for (const Case& c : cases) {
        const PageItem item = Item(c);
        // Each painter lives in a block of its own, so that it has finished with its image before
        // the comparison.
        QImage painted = Blank();
        {
            QPainter p(&painted);
            PaintPageItems(p, set, {item}, map);
        }
        QImage whole = Blank();
        {
            QPainter p(&whole);
            p.setFont(set.QtFont(font));
            p.setPen(QColor::fromRgba(set.Fonts()[font].color));
            const int x = map.X(item.left), y = map.Y(item.top);
            // AutoSize is tested first: the auto-sized cases also carry WordWrap, yet are drawn
            // here unwrapped and unclipped.
            if (item.flags & PageItem::AutoSize) {
                const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
                // Text with line breaks needs the rectangle overload; the point overload takes a
                // baseline, hence the added ascent.
                if (c.text.contains('\n'))
                    p.drawText(QFontMetricsF(p.font(), p.device()).boundingRect(QRectF(x, y, 0, 0), flags, c.text),
                               flags, c.text);
                else
                    p.drawText(QPointF(x, y + QFontMetricsF(p.font(), p.device()).ascent()), c.text);
            } else {
                // The size is the difference of two mapped edges, here X(550) - X(50), so rounding
                // falls on the edges and not on a separately mapped width.
                const QRect r(x, y, map.X(item.left + item.width) - x, map.Y(item.top + item.height) - y);
                p.setClipRect(r);
                p.drawText(r, Qt::AlignLeft | Qt::AlignTop | ((item.flags & PageItem::WordWrap) ? Qt::TextWordWrap : 0),
                           c.text);
            }
        }
        EXPECT_TRUE(painted == whole) << c.name;
    }
}

// 50 MB texts of every kind paint (a hang would meet the test's timeout).
TEST_F(LongTexts, HugeTextsPaint)
{
    // 50 << 20 is 52,428,800 characters without a blank or line break, so word wrapping finds no
    // place to break.
    const QString huge(50 << 20, QChar('x'));
    for (uint8_t flags : {uint8_t(PageItem::AutoSize | PageItem::WordWrap), uint8_t(PageItem::WordWrap), uint8_t(0)}) {
        QImage image = Blank();
        QPainter p(&image);
        PaintPageItems(p, set, {Item({"huge", flags, huge})}, map);
        p.end();
        // Checks only that something was drawn; the cast prints the flags as a number, not a
        // character.
        EXPECT_NE(image, Blank()) << int(flags);
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The platform must be chosen before the application object exists; a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
