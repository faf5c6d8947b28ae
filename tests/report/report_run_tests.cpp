// The output run: placing bands on pages, positions on the medium, the PDF
// that Print hands to CUPS, the report widget's painting.
#include <climits>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LabelReport.h"
#include "ReportRunner.h"
#include "PdfProbe.h"
#include "QuickRpt.h"
#include "PaintPage.h"

namespace {

struct RecordingSink : PageSink {
    std::vector<PageItems> pages;
    void EmitPage(const PageItems& items, int number) override
    {
        EXPECT_EQ(number, static_cast<int>(pages.size()) + 1);
        pages.push_back(items);
    }
};

// A report as the label front end builds it: bands of labels, one label per band.
class ReportFixture : public LabelReport {
public:
    TQRStringsBand* Band(const BandShape& shape, const char* caption = "x", int left = 0, int top = 0)
    {
        TQRStringsBand* band = AddBand(shape);
        AddLabel(band, caption, left, top);
        return band;
    }
    void Page(double widthMm, double lengthMm)
    {
        report.Page().SetWidth(widthMm);
        report.Page().SetLength(lengthMm);
    }
    std::vector<PageItems> Place()
    {
        RecordingSink sink;
        PageSet fonts;
        const auto v = report.Page().Values();
        PlaceBands(report, v[TQRPage::iLength], fonts, sink);
        return sink.pages;
    }
    // Tops (tenths of a mm) of the band fills on each page.
    std::vector<std::vector<double>> BandTops()
    {
        std::vector<std::vector<double>> result;
        for (const PageItems& page : Place()) {
            result.emplace_back();
            for (const PageItem& item : page)
                if (item.kind == PageItem::Fill)
                    result.back().push_back(item.top);
        }
        return result;
    }
};

using Tops = std::vector<std::vector<double>>;

} // namespace

// Forced bands give one page each, band k at the top of page k; the first page is not blank.
TEST(OutputRun, ForcedBandsOnePagePerBand)
{
    ReportFixture f;
    for (int i = 0; i < 3; ++i)
        f.Band({30});
    f.Page(50, 30);
    EXPECT_EQ(f.BandTops(), (Tops{{0}, {0}, {0}}));
}

// Bands without a forced page go through the fit test against the bottom margin.
TEST(OutputRun, FitTest)
{
    struct Case {
        const char* name;
        double bottomMargin;
        std::vector<BandShape> bands;
        Tops expected;
    };
    const Case cases[] = {
        {"three fit without margin", 0, {{10, false}, {10, false}, {10, false}}, {{0, 100, 200}}},
        {"margin pushes to next page", 14, {{10, false}, {10, false}, {10, false}}, {{0}, {0}, {0}}},
        {"exact fit stays", 10, {{10, false}, {10, false}}, {{0, 100}}},
        {"too tall for any page stays put", 14, {{10, false}, {25, false}}, {{0, 100}}},
        {"two entries print twice", 0, {{10, false, 2}}, {{0, 100}}},
        {"forced band after unforced", 0, {{10, false}, {10, true}}, {{0}, {0}}},
        {"zero height begins a page and draws nothing", 0, {{0, true}, {10, true}}, {{}, {0}}},
    };
    for (const Case& c : cases) {
        ReportFixture f;
        for (const BandShape& b : c.bands)
            f.Band(b);
        f.Page(50, 30);
        f.report.Page().SetBottomMargin(c.bottomMargin);
        EXPECT_EQ(f.BandTops(), c.expected) << c.name;
    }
}

// A report without bands makes no page.
TEST(OutputRun, NoBandsNoPages)
{
    ReportFixture f;
    EXPECT_TRUE(f.Place().empty());
    QTemporaryDir dir;
    EXPECT_EQ(ReportRunner::WritePdf(f.report, dir.filePath("empty.pdf"), 500, 300), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.pdf")));
}

// Labels are drawn relative to their band's corner, below the top margin.
TEST(OutputRun, LabelsFollowTheirBand)
{
    ReportFixture f;
    f.Band({10, false}, "a", 96, 0);
    f.Band({10, false}, "b", 0, 48);
    f.Page(50, 100);
    f.report.Page().SetTopMargin(5);
    f.report.Page().SetLeftMargin(2);
    f.report.Page().SetBottomMargin(0);
    const auto pages = f.Place();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 4u);
    EXPECT_EQ(pages[0][1].text, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(pages[0][1].left, 20 + 254);
    EXPECT_DOUBLE_EQ(pages[0][1].top, 50);
    EXPECT_EQ(pages[0][3].text, QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(pages[0][3].left, 20);
    EXPECT_DOUBLE_EQ(pages[0][3].top, 150 + 127);
    EXPECT_DOUBLE_EQ(pages[0][2].width, 480);  // page width less the left margin
}

// Positions become device coordinates rounded to the nearest, halves to even, from the physical corner.
TEST(OutputRun, DevicePositionsRoundHalfToEven)
{
    struct Case { double position, dpi, offset; int expected; };
    const Case cases[] = {
        {0.5, 254, 0, 0}, {1.5, 254, 0, 2}, {2.5, 254, 0, 2}, {-0.5, 254, 0, 0}, {-1.5, 254, 0, -2},
        {254, 96, 0, 96}, {100, 96, 0, 38}, {50, 1200, 0, 236}, {50, 96, 25.4, 9}, {127, 96, 0, 48},
    };
    for (const Case& c : cases) {
        DeviceMap map;
        map.dpiX = map.dpiY = c.dpi;
        map.offsetX = map.offsetY = c.offset;
        EXPECT_EQ(map.X(c.position), c.expected) << c.position << " at " << c.dpi;
        EXPECT_EQ(map.Y(c.position), c.expected) << c.position << " at " << c.dpi;
    }
}

// Measures far beyond any page are kept and drawn where they lead, clipped by
// the page: a fixed-size label of 200,000,000 pixels shows its text at its
// place, labels at the ends of the integer range show nothing and disturb no
// other, and so does a page of that size on the widget.
TEST(OutputRun, ExtremeMeasures)
{
    ReportFixture f;
    for (const int size : {200000000, INT_MAX}) {
        TQRLabel* wide = f.Band({30}, "wide", 10, 20)->Labels()[0];
        wide->SetAutoSize(false);
        wide->SetWidth(size);
        wide->SetHeight(size);
    }
    TQRStringsBand* band = f.Band({30}, "near", 10, 20);
    std::vector<TQRLabel*> extremes;
    for (const int at : {INT_MAX, INT_MIN, INT_MAX - 1000, INT_MIN + 1000}) {
        for (const bool autoSize : {true, false}) {
            auto* far = new TQRLabel(&f.owner);
            far->SetParent(band);
            far->SetCaption("far");
            far->SetAutoSize(autoSize);
            far->SetLeft(at);
            far->SetTop(at);
            EXPECT_EQ(far->Left(), at);
            extremes.push_back(far);
        }
    }
    f.Page(50, 30);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 500, 300), 3);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.words.size(), 3u);
    for (int page = 1; page <= 3; ++page) {
        const PdfWord& word = info.words[page - 1];
        EXPECT_EQ(word.text, page < 3 ? QStringLiteral("wide") : QStringLiteral("near"));
        EXPECT_EQ(word.page, page);
        EXPECT_NEAR(word.xMin, 7.5, 0.3);
    }

    f.report.SetZoom(300);
    for (const double mm : {double(INT_MAX), double(INT_MIN), 1e300}) {
        f.Page(mm, mm);
        EXPECT_GE(f.report.width(), 0) << mm;
        EXPECT_GE(f.report.height(), 0) << mm;
    }
    // In pixels at a zoom of 300 they lie beyond int: the nearest int.
    EXPECT_EQ(extremes[0]->Left(), INT_MAX);
    EXPECT_EQ(extremes[2]->Top(), INT_MIN);
}

// Two descriptions in one program run: every band printed, on the last page size, first run first.
TEST(OutputRun, PdfOfTwoRunsTakesTheLastPageSize)
{
    ReportFixture f;
    f.Band({30}, "alpha", 10, 20);
    f.Page(50, 30);
    f.Band({40}, "omega", 10, 20);
    f.Page(80, 40);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("out.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 800, 400), 2);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.pages, 2);
    for (const QSizeF& size : info.pageSizes) {
        EXPECT_NEAR(size.width(), MmToPt(80), 0.5);
        EXPECT_NEAR(size.height(), MmToPt(40), 0.5);
    }
    ASSERT_EQ(info.words.size(), 2u);
    EXPECT_EQ(info.words[0].text, QStringLiteral("alpha"));
    EXPECT_EQ(info.words[0].page, 1);
    EXPECT_EQ(info.words[1].text, QStringLiteral("omega"));
    EXPECT_EQ(info.words[1].page, 2);
    // 10 and 20 pixels at 96 per inch, from the paper's corner.
    EXPECT_NEAR(info.words[0].xMin, 7.5, 0.3);
    EXPECT_NEAR(info.words[0].yMin, 15, 0.6);
}

// The margin check zeroes top and bottom margins that leave no room, and they stay so.
TEST(OutputRun, MarginCheck)
{
    struct Case { double length; double top, bottom; };
    const Case cases[] = {{13, 0, 0}, {14, 0, 14}, {30, 0, 14}};
    for (const Case& c : cases) {
        ReportFixture f;
        f.Band({c.length}, "x");
        f.Page(50, c.length);
        f.report.Page().SetRightMargin(60);
        QTemporaryDir dir;
        EXPECT_EQ(ReportRunner::WritePdf(f.report, dir.filePath("m.pdf"), 500, c.length * 10), 1);
        EXPECT_DOUBLE_EQ(f.report.Page().TopMargin(), c.top) << c.length;
        EXPECT_DOUBLE_EQ(f.report.Page().BottomMargin(), c.bottom) << c.length;
        EXPECT_DOUBLE_EQ(f.report.Page().RightMargin(), 0) << c.length;
        EXPECT_EQ(f.report.Units(), TQRUnit::MM);
        EXPECT_FALSE(f.report.Busy());
    }
}

// Page range, font style and size reach the PDF; fonts are painted in points on the device.
TEST(OutputRun, PdfRangeAndFonts)
{
    ReportFixture f;
    for (const char* caption : {"one", "two", "three"})
        f.Band({30}, caption);
    f.Page(50, 30);
    TQRLabel* label = f.report.Bands()[1]->Labels()[0];
    TFontStyles bold;
    bold.Include(fsBold);
    label->Font().SetStyle(bold);
    label->Font().SetSize(20);
    f.report.PrinterSettings().SetFirstPage(2);
    f.report.PrinterSettings().SetLastPage(2);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("range.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 500, 300), 1);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.pages, 1);
    ASSERT_EQ(info.words.size(), 1u);
    EXPECT_EQ(info.words[0].text, QStringLiteral("two"));
    EXPECT_NEAR(info.words[0].yMax - info.words[0].yMin, 20 * 1.16, 3);
    ASSERT_EQ(info.fonts.size(), 1);
    EXPECT_TRUE(info.fonts[0].contains(QStringLiteral("Bold"))) << info.fonts[0].toStdString();
}

// A fixed-size label wraps its text within its width and is cut at its height.
TEST(OutputRun, FixedLabelWraps)
{
    ReportFixture f;
    TQRStringsBand* band = f.Band({30}, "alpha beta gamma delta");
    TQRLabel* label = band->Labels()[0];
    label->SetAutoSize(false);
    label->SetWidth(60);
    label->SetHeight(100);
    f.Page(50, 30);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("wrap.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 500, 300), 1);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.words.size(), 4u);
    EXPECT_GT(info.words[3].yMin, info.words[0].yMax);  // on a later line
    for (const PdfWord& w : info.words)
        EXPECT_LE(w.xMax, 60 * 0.75 + 0.5) << w.text.toStdString();
}

// A caption set while auto-sized gives the label its text's width, which it
// keeps when AutoSize is then turned off without a width of its own.
TEST(OutputRun, AutoSizedCaptionGivesTheWidth)
{
    ReportFixture f;
    TQRStringsBand* band = f.Band({30}, "alpha beta gamma delta");
    TQRLabel* label = band->Labels()[0];
    auto advance = [&](int points) {
        return QFontMetrics(MakeQtFont(label->Font().Name(), points, 0))
            .horizontalAdvance(QStringLiteral("alpha beta gamma delta"));
    };
    EXPECT_EQ(label->Width(), advance(8));
    label->Font().SetSize(6);  // the width follows the font as well
    EXPECT_EQ(label->Width(), advance(6));
    label->Font().SetSize(8);
    label->SetAutoSize(false);
    label->Font().SetSize(10);  // a fixed label keeps its width
    EXPECT_EQ(label->Width(), advance(8));
    label->Font().SetSize(8);
    label->SetHeight(100);
    f.Page(50, 30);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("width.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 500, 300), 1);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.words.size(), 4u);
    EXPECT_NEAR(info.words[3].yMin, info.words[0].yMin, 0.5);  // one line
}

// The report widget paints its page white with the bands' texts in the page's size.
TEST(OutputRun, WidgetPaintsBands)
{
    ReportFixture f;
    f.Band({30}, "WWWWWW", 5, 5);
    f.Page(50, 30);
    const QImage image = f.report.grab().toImage();
    EXPECT_EQ(image.size(), QSize(189, 113));
    int dark = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(image.pixel(150, 100), qRgb(255, 255, 255));
}

// Labels are opaque: a later label hides what an earlier one drew beneath it,
// while fills over blank paper leave the texts alone.
TEST(OutputRun, LabelsAreOpaque)
{
    ReportFixture f;
    TQRStringsBand* band = f.Band({30}, "WWWWWWWW", 5, 5);
    auto* cover = new TQRLabel(&f.owner);
    cover->SetParent(band);
    cover->SetCaption(" ");
    cover->SetAutoSize(false);
    cover->SetLeft(0);
    cover->SetTop(0);
    cover->SetWidth(40);
    cover->SetHeight(40);
    f.Page(50, 30);
    const auto pages = f.Place();
    ASSERT_EQ(pages.size(), 1u);

    PageSet fonts;
    fonts.FontIndex(f.report.Font());
    QImage image(189, 113, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DeviceMap map;
        PaintPageItems(painter, fonts, pages[0], map);
    }
    auto darkIn = [&](int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = x0; x < x1; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_EQ(darkIn(0, 40), 0);    // under the cover
    EXPECT_GT(darkIn(40, 80), 10);  // the rest of the text
}

// Landscape, as the preview's printer setup may set it, turns the page.
TEST(OutputRun, LandscapeTurnsThePage)
{
    ReportFixture f;
    f.Band({30}, "x");
    f.Page(50, 30);
    f.report.Page().SetOrientation(poLandscape);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("landscape.pdf");
    ASSERT_EQ(ReportRunner::WritePdf(f.report, pdf, 500, 300), 1);
    const PdfInfo info = ProbePdf(pdf);
    ASSERT_EQ(info.pageSizes.size(), 1u);
    EXPECT_NEAR(info.pageSizes[0].width(), MmToPt(30), 0.5);
    EXPECT_NEAR(info.pageSizes[0].height(), MmToPt(50), 0.5);
}

// The widget's zoom scales the page and its texts alike.
TEST(OutputRun, WidgetZoomScalesTexts)
{
    auto textHeight = [](int zoom, QSize* size) {
        ReportFixture f;
        f.Band({30}, "WWWW", 5, 5);
        f.Page(50, 30);
        f.report.SetZoom(zoom);
        const QImage image = f.report.grab().toImage();
        *size = image.size();
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return bottom - top + 1;
    };
    QSize normal, doubled;
    const int h100 = textHeight(100, &normal);
    const int h200 = textHeight(200, &doubled);
    EXPECT_EQ(doubled, QSize(378, 227));
    EXPECT_EQ(normal, QSize(189, 113));
    EXPECT_NEAR(h200, 2 * h100, 2);
}
