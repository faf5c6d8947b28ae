// The report model: stored configuration, units, bands and labels.
#include <QObject>

#include <gtest/gtest.h>

#include "LabelReport.h"
#include "QuickRpt.h"

// A new report has the label report's stored configuration.
TEST(ReportModel, StoredConfiguration)
{
    TQuickRep report;
    EXPECT_EQ(report.Units(), TQRUnit::MM);
    EXPECT_EQ(report.Zoom(), 100);
    EXPECT_EQ(report.Page().PaperSize(), TQRPaperSize::Custom);
    EXPECT_EQ(report.Page().Orientation(), poPortrait);
    EXPECT_EQ(report.Page().Columns(), 1);
    EXPECT_EQ(report.Page().Values(), (std::array<double, 7>{140, 1000, 0, 1000, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(report.Page().BottomMargin(), 14);
    EXPECT_DOUBLE_EQ(report.Page().Length(), 100);
    EXPECT_DOUBLE_EQ(report.Page().Width(), 100);
    EXPECT_TRUE(report.PrintIfEmpty());
    EXPECT_FALSE(report.ShowProgress());
    EXPECT_EQ(report.Options(), (TQROptions{true, true, false}));
    EXPECT_TRUE(report.SnapToGrid());
    EXPECT_TRUE(report.ReportTitle().isEmpty());
    EXPECT_FALSE(report.Busy());
    EXPECT_TRUE(report.Bands().empty());

    EXPECT_EQ(report.Font().Name(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(report.Font().Size(), 8);
    EXPECT_EQ(report.Font().Height(), -11);
    EXPECT_EQ(report.Font().Charset(), 1);
    EXPECT_EQ(report.Font().Color(), QColor(Qt::black));
    EXPECT_TRUE(report.Font().Style().Empty());

    const TQuickRepPrinterSettings& s = report.PrinterSettings();
    EXPECT_EQ(s.PrinterIndex(), -1);
    EXPECT_EQ(s.Copies(), 1);
    EXPECT_FALSE(s.Duplex());
    EXPECT_EQ(s.FirstPage(), 0);
    EXPECT_EQ(s.LastPage(), 0);
    EXPECT_EQ(s.OutputBin(), TQRBin::Auto);

    // 100 mm at 96 pixels per inch.
    EXPECT_EQ(report.size(), QSize(378, 378));
}

// Page measures convert by the report's units; the stored value stays tenths of a mm.
TEST(ReportModel, UnitConversions)
{
    struct Case { TQRUnit unit; double written; double stored; };
    const Case cases[] = {
        {TQRUnit::MM, 50, 500},
        {TQRUnit::Inches, 2, 508},
        {TQRUnit::Pixels, 96, 254},   // 96 pixels at 96 pixels per inch, zoom 100
        {TQRUnit::Native, 123.4, 123.4},
    };
    for (const Case& c : cases) {
        TQuickRep report;
        report.SetUnits(c.unit);
        report.Page().SetWidth(c.written);
        EXPECT_DOUBLE_EQ(report.Page().Values()[TQRPage::iWidth], c.stored) << int(c.unit);
        EXPECT_DOUBLE_EQ(report.Page().Width(), c.written) << int(c.unit);
    }
    TQuickRep report;
    report.SetZoom(200);
    report.SetUnits(TQRUnit::Pixels);
    report.Page().SetLength(96);
    EXPECT_DOUBLE_EQ(report.Page().Values()[TQRPage::iLength], 127);
}

// Length and Width are taken only while the paper size is Custom; Zoom stays within 1..300.
TEST(ReportModel, RefusedWrites)
{
    TQuickRep report;
    report.Page().SetPaperSize(TQRPaperSize::A4);
    report.Page().SetLength(30);
    report.Page().SetWidth(50);
    EXPECT_DOUBLE_EQ(report.Page().Length(), 297);
    EXPECT_DOUBLE_EQ(report.Page().Width(), 210);
    report.Page().SetPaperSize(TQRPaperSize::Custom);
    report.Page().SetLength(30);
    EXPECT_DOUBLE_EQ(report.Page().Length(), 30);

    for (int zoom : {0, 301, -5}) {
        report.SetZoom(zoom);
        EXPECT_EQ(report.Zoom(), 100);
    }
    report.SetZoom(300);
    EXPECT_EQ(report.Zoom(), 300);
}

// The widget takes the page's size in screen pixels when the page changes.
TEST(ReportModel, WidgetFollowsPageSize)
{
    TQuickRep report;
    report.Page().SetWidth(50);
    report.Page().SetLength(30);
    EXPECT_EQ(report.size(), QSize(189, 113));
}

// Placed bands keep creation order, take the report's font and units, and
// are laid out one under the other as wide as the page less its margins.
TEST(ReportModel, BandsArePlacedAndLaidOut)
{
    QObject owner;
    TQuickRep report;
    report.Font().SetSize(11);
    auto* first = new TQRStringsBand(&owner);
    auto* second = new TQRStringsBand(&owner);
    second->SetParent(&report);
    first->SetParent(&report);
    EXPECT_EQ(report.Bands(), (std::vector<TQRStringsBand*>{first, second}));
    EXPECT_EQ(first->ParentReport(), &report);
    EXPECT_EQ(second->Font().Size(), 11);

    first->Size().SetHeight(30);
    first->Size().SetWidth(50);
    second->Size().SetHeight(40);
    report.Page().SetLeftMargin(5);
    report.Page().SetRightMargin(7);
    EXPECT_DOUBLE_EQ(first->Size().Height(), 30);
    EXPECT_DOUBLE_EQ(first->NativeHeight(), 300);
    EXPECT_DOUBLE_EQ(first->Size().Width(), 88);
    EXPECT_DOUBLE_EQ(second->Size().Width(), 88);
    EXPECT_DOUBLE_EQ(first->NativeTop(), 0);
    EXPECT_DOUBLE_EQ(second->NativeTop(), 300);

    report.SetUnits(TQRUnit::Inches);
    EXPECT_DOUBLE_EQ(second->Size().Height(), 400.0 / 254);

    // A band destroyed by its owner leaves the report.
    delete first;
    EXPECT_EQ(report.Bands(), (std::vector<TQRStringsBand*>{second}));
}

// A band outliving its report, and a label outliving its band, are simply unlinked.
TEST(ReportModel, DestructionUnlinks)
{
    QObject owner;
    auto* label = new TQRLabel(&owner);
    auto* band = new TQRStringsBand(&owner);
    {
        TQuickRep report;
        band->SetParent(&report);
        label->SetParent(band);
        EXPECT_EQ(band->Labels(), (std::vector<TQRLabel*>{label}));
    }
    EXPECT_EQ(band->ParentReport(), nullptr);
    delete band;
    EXPECT_EQ(label->ParentBand(), nullptr);
}

// A label's pixel measures are stored as tenths of a mm at the screen's
// density; its font is the band's, then its own.
TEST(ReportModel, LabelMeasuresAndFont)
{
    LabelReport labels;
    QObject& owner = labels.owner;
    TQRStringsBand* band = labels.AddBand();
    auto* label = new TQRLabel(&owner);
    EXPECT_TRUE(label->AutoSize());
    EXPECT_TRUE(label->WordWrap());
    EXPECT_TRUE(label->Caption().empty());
    label->SetParent(band);
    label->SetLeft(10);
    label->SetTop(96);
    label->SetWidth(3);
    label->SetHeight(0);
    EXPECT_DOUBLE_EQ(label->NativeLeft(), 10 * 254.0 / 96);
    EXPECT_DOUBLE_EQ(label->NativeTop(), 254);
    EXPECT_EQ(label->Left(), 10);
    EXPECT_EQ(label->Top(), 96);
    EXPECT_EQ(label->Width(), 3);
    EXPECT_EQ(label->Height(), 0);

    EXPECT_EQ(label->Font().Name(), QStringLiteral("MS Sans Serif"));
    TFontStyles style;
    style.Include(fsUnderline).Include(fsBold);
    label->Font().SetSize(14);
    label->Font().SetStyle(style);
    EXPECT_EQ(label->Font().Style(), style);
    EXPECT_TRUE(label->Font().Style().Contains(fsBold));
    EXPECT_FALSE(label->Font().Style().Contains(fsItalic));
    EXPECT_EQ(band->Font().Size(), 8);

    label->SetCaption("Grüße €");
    EXPECT_EQ(label->Caption(), "Grüße €");
}

// Placing many bands costs no re-layout per band; the layout is made once, when read.
TEST(ReportModel, ManyBandsLayOutOnce)
{
    LabelReport labels;
    TQuickRep& report = labels.report;
    for (int i = 0; i < 20000; ++i)
        labels.AddBand({.heightMm = 2});
    report.Page().SetLength(2);
    EXPECT_EQ(report.Bands().size(), 20000u);
    EXPECT_DOUBLE_EQ(report.Bands().back()->NativeTop(), 19999 * 20.0);
}
