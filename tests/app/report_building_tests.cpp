// "Get Print Info": what one run reads, builds and leaves on the report.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "Controls.h"
#include "Descriptions.h"
#include "TempDir.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "FailsWith.h"
#include "MessageBoxWatcher.h"
#include "PreviewWatcher.h"
#include "QtPrinters.h"
#include "QuickRpt.h"
#include "RecordingBinding.h"
#include "SysUtils.h"
#include "u_korvelanemain.h"

namespace {

// A fresh main window per test, standing in as Form2, the owner of the bands.
class ReportBuilding : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Form2;
        savedLoader_ = LabelDetailLoader;
        Form2 = &form;
        UseOpenDialog = false;
        TOpenDialog::SetExecuteHook([this](QFileDialog&) -> std::optional<QString> {
            ++dialogsShown;
            if (chosen.empty())
                return std::nullopt;
            return QString::fromStdString(chosen);
        });
    }
    void TearDown() override
    {
        // Also after a failed assertion, so that no later test sees them.
        TOpenDialog::SetExecuteHook({});
        LabelDetailLoader = savedLoader_;
        Form2 = saved_;
    }

    // Runs "Get Print Info" on the description as the first parameter.
    void RunOn(const DescriptionDraft& draft)
    {
        SetCommandLine({"korvelane", dir.Write("d" + std::to_string(++files_) + ".xml", draft.Xml())});
        form.Button1Click(form.Button1);
    }
    // The same, expecting the run to fail with the message.
    void FailOn(const DescriptionDraft& draft, const std::string& message)
    {
        EXPECT_FAILS_WITH(Exception, message.c_str(), RunOn(draft));
    }

    std::vector<TQRLabel*> LabelsOf(size_t band) const { return form.qrpLabel->Bands().at(band)->Labels(); }

    TForm2 form;
    TempDir dir;
    PreviewWatcher previews;
    std::string chosen;
    int dialogsShown = 0;

private:
    TForm2* saved_ = nullptr;
    TLabelDetailLoader savedLoader_ = nullptr;
    int files_ = 0;
};

const std::string kNullInteger = "Could not convert variant of type (Null) into type (Integer)";

} // namespace

// One run: one band per label with its index, new page and size; one text label per field.
TEST_F(ReportBuilding, BuildsBandsAndTextLabels)
{
    DescriptionDraft draft;
    draft.noOfLabels = "2";
    draft.labelHeight = "30";
    draft.labelWidth = "60";
    draft.printerIndex = "-1";
    draft.noOfCopies = "3";
    FieldDraft a;
    a.value = "First";
    a.left = "7";
    a.top = "9";
    a.fontSize = "14";
    a.bold = "1";
    a.autoSize = "0";
    a.height = "21";
    a.width = "111";
    FieldDraft b;
    b.value = "Second";
    b.italic = "1";
    b.underline = "1";
    b.autoSize = "1";
    draft.labels = {{a, b}, {}};
    RunOn(draft);

    EXPECT_EQ(previews.Pages(), std::vector<int>{2});
    TQuickRep& rep = *form.qrpLabel;
    ASSERT_EQ(rep.Bands().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        TQRStringsBand* band = rep.Bands()[i];
        EXPECT_EQ(band->Items(), QStringList{QString::number(i)});
        EXPECT_TRUE(band->ForceNewPage());
        EXPECT_DOUBLE_EQ(band->Size().Height(), 30);
        EXPECT_EQ(band->parent(), &form);
        EXPECT_EQ(band->ParentReport(), &rep);
    }
    EXPECT_TRUE(LabelsOf(1).empty());
    ASSERT_EQ(LabelsOf(0).size(), 2u);

    TQRLabel* first = LabelsOf(0)[0];
    EXPECT_EQ(first->Caption(), "First");
    EXPECT_EQ(first->Left(), 7);
    EXPECT_EQ(first->Top(), 9);
    EXPECT_EQ(first->Font().Size(), 14);
    EXPECT_EQ(first->Font().Style(), TFontStyles().Include(fsBold));
    EXPECT_FALSE(first->AutoSize());
    EXPECT_EQ(first->Height(), 21);
    EXPECT_EQ(first->Width(), 111);
    EXPECT_EQ(first->parent(), &form);
    EXPECT_EQ(first->ParentBand(), rep.Bands()[0]);

    TQRLabel* second = LabelsOf(0)[1];
    EXPECT_EQ(second->Caption(), "Second");
    EXPECT_EQ(second->Font().Style(), TFontStyles().Include(fsItalic).Include(fsUnderline));
    EXPECT_TRUE(second->AutoSize());
    EXPECT_EQ(AutoSizeValue, 1);

    EXPECT_DOUBLE_EQ(rep.Page().Length(), 30);
    EXPECT_DOUBLE_EQ(rep.Page().Width(), 60);
    EXPECT_EQ(rep.PrinterSettings().PrinterIndex(), -1);
    EXPECT_EQ(rep.PrinterSettings().Copies(), 3);
    EXPECT_EQ(dialogsShown, 0);
}

// Only exactly 1 turns a style on; strike-out never.
TEST_F(ReportBuilding, StyleFlagsOnlyAtOne)
{
    const struct { const char* underline; const char* bold; const char* italic; TFontStyles style; } cases[] = {
        {"0", "0", "0", TFontStyles()},
        {"2", "-1", "2", TFontStyles()},
        {"1", "1", "1", TFontStyles().Include(fsUnderline).Include(fsBold).Include(fsItalic)},
        {"-1", "1", "0", TFontStyles().Include(fsBold)},
    };
    DescriptionDraft draft;
    draft.labels = {{}};
    for (const auto& c : cases) {
        FieldDraft f;
        f.underline = c.underline;
        f.bold = c.bold;
        f.italic = c.italic;
        draft.labels[0].push_back(f);
    }
    RunOn(draft);
    ASSERT_EQ(LabelsOf(0).size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(LabelsOf(0)[k]->Font().Style(), cases[k].style) << "case " << k;
        EXPECT_FALSE(LabelsOf(0)[k]->Font().Style().Contains(fsStrikeOut));
    }
}

// Any FieldAutoSize but 0 counts as auto-sized, and then height and width are never read.
TEST_F(ReportBuilding, AutoSizedFieldsSkipHeightAndWidth)
{
    DescriptionDraft draft;
    FieldDraft minusOne;
    minusOne.autoSize = "-1";
    minusOne.height = "junk";
    minusOne.width = std::nullopt;
    FieldDraft two;
    two.autoSize = "2";
    two.height = std::nullopt;
    two.width = "";
    draft.labels = {{minusOne, two}};
    RunOn(draft);
    ASSERT_EQ(LabelsOf(0).size(), 2u);
    EXPECT_TRUE(LabelsOf(0)[0]->AutoSize());
    EXPECT_TRUE(LabelsOf(0)[1]->AutoSize());
    EXPECT_EQ(AutoSizeValue, 2);
}

// NoOfLabels decides how many labels are built; 0 or less builds none but still sets the page.
TEST_F(ReportBuilding, NoOfLabelsDecides)
{
    DescriptionDraft draft;
    draft.labels = {{FieldDraft{}}, {FieldDraft{}}, {FieldDraft{}}};
    draft.noOfLabels = "2";
    RunOn(draft);
    EXPECT_EQ(form.qrpLabel->Bands().size(), 2u);

    TForm2 other;
    Form2 = &other;
    for (const char* n : {"0", "-4"}) {
        draft.noOfLabels = n;
        draft.labelHeight = "40";
        SetCommandLine({"korvelane", dir.Write(std::string("n") + n + ".xml", draft.Xml())});
        other.Button1Click(nullptr);
        EXPECT_TRUE(other.qrpLabel->Bands().empty());
        EXPECT_DOUBLE_EQ(other.qrpLabel->Page().Length(), 40);
    }
    Form2 = &form;
}

// Two runs add up; the page and printer settings of the second hold.
TEST_F(ReportBuilding, RunsAddUp)
{
    DescriptionDraft first;
    first.labelWidth = "50";
    first.labelHeight = "30";
    first.noOfCopies = "2";
    first.labels = {{FieldDraft{}}};
    RunOn(first);
    DescriptionDraft second;
    second.noOfLabels = "2";
    second.labelWidth = "80";
    second.labelHeight = "40";
    second.noOfCopies = "5";
    second.labels = {{FieldDraft{}, FieldDraft{}}, {FieldDraft{}}};
    RunOn(second);

    const auto bands = form.qrpLabel->Bands();
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0]->Items(), QStringList{QStringLiteral("0")});
    EXPECT_DOUBLE_EQ(bands[0]->Size().Height(), 30);
    EXPECT_EQ(bands[1]->Items(), QStringList{QStringLiteral("0")});
    EXPECT_EQ(bands[2]->Items(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(bands[1]->Labels().size(), 2u);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 40);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Width(), 80);
    EXPECT_EQ(form.qrpLabel->PrinterSettings().Copies(), 5);
    EXPECT_EQ(previews.Pages(), (std::vector<int>{1, 3}));
}

// Interactive: a cancelled dialog leaves everything as it was and shows nothing.
TEST_F(ReportBuilding, CancelledDialogChangesNothing)
{
    DescriptionDraft draft;
    draft.labelHeight = "30";
    draft.noOfCopies = "4";
    const std::string first = dir.Write("chosen.xml", draft.Xml());
    chosen = first;
    UseOpenDialog = true;
    form.Button1Click(form.Button1);
    ASSERT_EQ(form.qrpLabel->Bands().size(), 1u);
    EXPECT_EQ(form.OpenDialog1->FileName, chosen);

    chosen.clear();
    MessageBoxWatcher boxes;
    form.Button1Click(form.Button1);
    EXPECT_EQ(dialogsShown, 2);
    EXPECT_EQ(form.qrpLabel->Bands().size(), 1u);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 30);
    EXPECT_EQ(form.qrpLabel->PrinterSettings().Copies(), 4);
    EXPECT_EQ(previews.Pages(), std::vector<int>{1});
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(form.OpenDialog1->FileName, first);
}

// Command-line mode reads the first parameter afresh at every run and never shows the dialog.
TEST_F(ReportBuilding, CommandLineModeReadsTheParameterEachRun)
{
    DescriptionDraft a;
    a.labelHeight = "20";
    DescriptionDraft b;
    b.labelHeight = "60";
    SetCommandLine({"korvelane", dir.Write("a.xml", a.Xml()), "ignored"});
    form.Button1Click(&form);
    SetCommandLine({"korvelane", dir.Write("b.xml", b.Xml())});
    form.Button1Click(&form);
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 60);
}

// Every character of a field value reaches the caption, even under the C locale.
TEST_F(ReportBuilding, CaptionsKeepEveryCharacter)
{
    const std::string text = "Grüße – 東京 € \xF0\x9F\x98\x80 Ω";
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    DescriptionDraft draft;
    FieldDraft f;
    f.value = text;
    FieldDraft empty;
    empty.value = std::nullopt;
    draft.labels = {{f, empty}};
    RunOn(draft);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(LabelsOf(0).size(), 2u);
    EXPECT_EQ(LabelsOf(0)[0]->Caption(), text);
    EXPECT_EQ(LabelsOf(0)[1]->Caption(), "");
}

// The failures before any band: what has been stored stays, nothing else.
TEST_F(ReportBuilding, FailuresInThePrintSettings)
{
    struct Case {
        const char* what;
        std::function<void(DescriptionDraft&)> spoil;
        int32_t printerIndex;
        int32_t copies;
    };
    const Case cases[] = {
        {"PrinterDest absent", [](DescriptionDraft& s) { s.printerDest = std::nullopt; }, -1, 1},
        {"LabelHeight empty", [](DescriptionDraft& s) { s.labelHeight = ""; }, -1, 1},
        {"LabelWidth blank", [](DescriptionDraft& s) { s.labelWidth = "  \n "; }, -1, 1},
        {"PrinterIndex absent", [](DescriptionDraft& s) { s.printerIndex = std::nullopt; }, -1, 1},
        {"NoOfCopies absent", [](DescriptionDraft& s) { s.noOfCopies = std::nullopt; }, 0, 1},
        {"NoOfLabels absent", [](DescriptionDraft& s) { s.noOfLabels = std::nullopt; }, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm2 fresh;
        Form2 = &fresh;
        DescriptionDraft draft;
        draft.printerIndex = "0";
        draft.noOfCopies = "7";
        draft.labelHeight = "20";
        c.spoil(draft);
        SetCommandLine({"korvelane", dir.Write("bad.xml", draft.Xml())});
        EXPECT_THROW(fresh.Button1Click(nullptr), Exception);
        EXPECT_TRUE(fresh.qrpLabel->Bands().empty());
        EXPECT_EQ(fresh.qrpLabel->PrinterSettings().PrinterIndex(), c.printerIndex);
        EXPECT_EQ(fresh.qrpLabel->PrinterSettings().Copies(), c.copies);
        EXPECT_DOUBLE_EQ(fresh.qrpLabel->Page().Length(), 100);
        EXPECT_DOUBLE_EQ(fresh.qrpLabel->Page().Width(), 100);
    }
    Form2 = &form;
    EXPECT_EQ(previews.Seen(), 0);
}

// A file that cannot be loaded leaves the report untouched.
TEST_F(ReportBuilding, UnloadableFilesLeaveTheReportUntouched)
{
    const std::string files[] = {
        dir.Write("broken.xml", "<LabelDetail><NoOfLabels>1</NoOfLabels>"),
        dir.Write("other.xml", "<Other/>"),
        (dir.Path() / "missing.xml").string(),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        SetCommandLine({"korvelane", file});
        EXPECT_THROW(form.Button1Click(nullptr), Exception);
        EXPECT_TRUE(form.qrpLabel->Bands().empty());
        EXPECT_EQ(form.qrpLabel->PrinterSettings().PrinterIndex(), -1);
        EXPECT_EQ(form.qrpLabel->PrinterSettings().Copies(), 1);
    }
    // A typed name of a missing file, through the dialog, fails the same way.
    UseOpenDialog = true;
    chosen = files[2];
    EXPECT_THROW(form.Button1Click(nullptr), Exception);
    EXPECT_TRUE(form.qrpLabel->Bands().empty());
}

// Fewer labels than announced: the bands so far, plus the band of the missing
// index with its item, page flag and size but no text label; no page size, no output.
TEST_F(ReportBuilding, FewerLabelsThanAnnounced)
{
    DescriptionDraft draft;
    draft.noOfLabels = "3";
    draft.labelHeight = "25";
    draft.labelWidth = "45";
    draft.labels = {{FieldDraft{}}, {FieldDraft{}, FieldDraft{}}};
    FailOn(draft, "List index out of bounds (2)");
    const auto bands = form.qrpLabel->Bands();
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[1]->Labels().size(), 2u);
    EXPECT_EQ(bands[2]->Items(), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(bands[2]->ForceNewPage());
    EXPECT_DOUBLE_EQ(bands[2]->Size().Height(), 25);
    EXPECT_TRUE(bands[2]->Labels().empty());
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 100);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Width(), 100);
    EXPECT_EQ(previews.Seen(), 0);
}

// A field value its getter rejects: the text label keeps what the steps before set.
TEST_F(ReportBuilding, RejectedFieldValues)
{
    struct Case {
        const char* what;
        std::function<void(FieldDraft&)> spoil;
        std::function<void(TQRLabel&)> check;
    };
    const Case cases[] = {
        {"FieldLeft absent", [](FieldDraft& f) { f.left = std::nullopt; },
         [](TQRLabel& l) { EXPECT_EQ(l.Caption(), "Kept"); }},
        {"FieldFontSize empty", [](FieldDraft& f) { f.fontSize = ""; },
         [](TQRLabel& l) {
             EXPECT_EQ(l.Left(), 10);
             EXPECT_EQ(l.Top(), 5);
         }},
        {"no FieldFontStyle, underline read first", [](FieldDraft& f) { f.fontStyle = false; },
         [](TQRLabel& l) {
             EXPECT_EQ(l.Font().Size(), 12);
             EXPECT_TRUE(l.Font().Style().Empty());
         }},
        {"italic absent after bold", [](FieldDraft& f) { f.bold = "1"; f.underline = "1"; f.italic = std::nullopt; },
         [](TQRLabel& l) { EXPECT_EQ(l.Font().Style(), TFontStyles().Include(fsUnderline).Include(fsBold)); }},
        {"FieldWidth absent", [](FieldDraft& f) { f.width = std::nullopt; f.height = "33"; },
         [](TQRLabel& l) {
             EXPECT_FALSE(l.AutoSize());
             EXPECT_EQ(l.Height(), 33);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm2 fresh;
        Form2 = &fresh;
        DescriptionDraft draft;
        FieldDraft good;
        FieldDraft bad;
        bad.value = "Kept";
        c.spoil(bad);
        draft.labels = {{good, bad}};
        SetCommandLine({"korvelane", dir.Write("field.xml", draft.Xml())});
        EXPECT_THROW(fresh.Button1Click(nullptr), Exception);
        ASSERT_EQ(fresh.qrpLabel->Bands().size(), 1u);
        const auto labels = fresh.qrpLabel->Bands()[0]->Labels();
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[1]->Caption(), "Kept");
        c.check(*labels[1]);
        EXPECT_DOUBLE_EQ(fresh.qrpLabel->Page().Length(), 100);
    }
    Form2 = &form;
    EXPECT_EQ(previews.Seen(), 0);
}

// A printer index out of range fails at the output, after everything was
// built and written, page size included.
TEST_F(ReportBuilding, PrinterIndexOutOfRange)
{
    DescriptionDraft draft;
    draft.printerIndex = "-2";
    draft.noOfCopies = "3";
    draft.labelHeight = "35";
    draft.labelWidth = "55";
    FailOn(draft, "Printer index out of range");
    ASSERT_EQ(form.qrpLabel->Bands().size(), 1u);
    EXPECT_EQ(LabelsOf(0).size(), 1u);
    EXPECT_EQ(form.qrpLabel->PrinterSettings().PrinterIndex(), -2);
    EXPECT_EQ(form.qrpLabel->PrinterSettings().Copies(), 3);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 35);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Width(), 55);
}

// LabelFormat and FieldCode are never read, so spoiling them changes nothing.
TEST_F(ReportBuilding, UnreadElementsDoNotMatter)
{
    DescriptionDraft draft;
    draft.labelFormat = "not a number";
    draft.labels = {{FieldDraft{}, FieldDraft{}, FieldDraft{}}};
    draft.labels[0][0].code = std::nullopt;
    draft.labels[0][1].code = "";
    draft.labels[0][2].code = "<![CDATA[<broken>]]>";
    RunOn(draft);
    ASSERT_EQ(form.qrpLabel->Bands().size(), 1u);
    EXPECT_EQ(LabelsOf(0).size(), 3u);
    draft.labelFormat = std::nullopt;
    RunOn(draft);
    EXPECT_EQ(form.qrpLabel->Bands().size(), 2u);
}

// "Preview" shows everything on the report: the labels of every run so far.
TEST_F(ReportBuilding, PreviewButtonShowsTheReport)
{
    form.Button2->click();
    DescriptionDraft draft;
    draft.noOfLabels = "2";
    draft.labels = {{FieldDraft{}}, {FieldDraft{}}};
    RunOn(draft);
    RunOn(draft);
    form.Button2->click();
    EXPECT_EQ(previews.Pages(), (std::vector<int>{0, 2, 4, 4}));
}

namespace {

// Gives the main window's three commands once while the report is busy.
class CommandsWhileBusy {
public:
    explicit CommandsWhileBusy(TForm2& form) : form_(form)
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (given_ || !form_.qrpLabel->Busy())
                return;
            given_ = true;
            for (TButton* b : {form_.Button1, form_.Button2, form_.Button4})
                b->click();
        });
        timer_.start();
    }
    bool Given() const { return given_; }

private:
    TForm2& form_;
    QTimer timer_;
    bool given_ = false;
};

} // namespace

// "Get Print Info", "Preview" and "Print" given while Preview makes its pages
// are each refused with a message box: the run shows its own labels, and the
// next run finds the report as the first left it.
TEST_F(ReportBuilding, CommandsWhilePagesAreMadeAreRefused)
{
    DescriptionDraft draft;
    draft.noOfLabels = "3";
    draft.labelHeight = "50";
    draft.labels = {{FieldDraft{}}, {FieldDraft{}}, {FieldDraft{}}};
    MessageBoxWatcher boxes;
    {
        CommandsWhileBusy commands(form);
        RunOn(draft);
        EXPECT_TRUE(commands.Given());
    }
    ASSERT_EQ(boxes.Seen().size(), 3u);
    for (const SeenMessageBox& box : boxes.Seen()) {
        EXPECT_EQ(box.text, QStringLiteral("The labels are still being made or printed. Try again when they are done."));
        EXPECT_EQ(box.title, QStringLiteral("report_building_tests"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
    }
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(form.qrpLabel->Bands().size(), 3u);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 50);
    EXPECT_DOUBLE_EQ(form.qrpLabel->Bands()[0]->Size().Height(), 50);

    RunOn(draft);
    EXPECT_EQ(previews.Pages(), (std::vector<int>{3, 6}));
    EXPECT_DOUBLE_EQ(form.qrpLabel->Page().Length(), 50);
}

namespace {

std::shared_ptr<CallLog> recorded;

IntfPtr<IXMLLabelDetailType> LoadAndRecord(const WideString& fileName)
{
    return LoadRecorded(fileName, recorded);
}

// The reads of one run, in order, without the releases.
std::vector<std::string> Reads()
{
    std::vector<std::string> reads;
    for (const auto& call : *recorded) {
        if (call[0] != '~')
            reads.push_back(call);
    }
    return reads;
}

// What a run must read: every value through a walk of its own from the
// document element, in the order of the building steps.
std::vector<std::string> ExpectedReads(const std::vector<std::vector<bool>>& autoSized)
{
    std::vector<std::string> r{"Load", "PrinterDest", "LabelHeight", "LabelWidth", "PrinterIndex", "NoOfCopies",
                               "NoOfLabels"};
    for (size_t i = 0; i < autoSized.size(); ++i) {
        const std::string label = "Item(" + std::to_string(i) + ")";
        const auto walk = [&](std::initializer_list<std::string> rest) {
            r.insert(r.end(), {"GetPrintLabelInfo", label, "GetLabelField"});
            r.insert(r.end(), rest);
        };
        r.insert(r.end(), {"LabelHeight", "LabelWidth"});
        walk({"ItemCount"});
        for (size_t j = 0; j < autoSized[i].size(); ++j) {
            const std::string field = "Item(" + std::to_string(j) + ")";
            for (const char* value : {"FieldValue", "FieldLeft", "FieldTop", "FieldFontSize"})
                walk({field, value});
            for (const char* style : {"underline", "bold", "italic"})
                walk({field, "GetFieldFontStyle", style});
            walk({field, "FieldAutoSize"});
            if (!autoSized[i][j]) {
                walk({field, "FieldHeight"});
                walk({field, "FieldWidth"});
            }
        }
    }
    return r;
}

} // namespace

// Each value is read through its own walk from the document element, in the
// order of the steps; nothing is written; the document element goes last.
TEST_F(ReportBuilding, ReadsEveryValueThroughItsOwnWalk)
{
    recorded = std::make_shared<CallLog>();
    LabelDetailLoader = &LoadAndRecord;
    DescriptionDraft draft;
    draft.noOfLabels = "2";
    FieldDraft fixed;
    FieldDraft sized;
    sized.autoSize = "1";
    draft.labels = {{fixed, sized}, {fixed}, {sized}};
    RunOn(draft);
    LabelDetailLoader = &LoadLabelDetail;

    EXPECT_EQ(Reads(), ExpectedReads({{false, true}, {false}}));
    ASSERT_FALSE(recorded->empty());
    EXPECT_EQ(recorded->back(), "~LabelDetail");
    EXPECT_EQ(std::count(recorded->begin(), recorded->end(), "~LabelDetail"), 1);
    EXPECT_EQ(previews.Pages(), std::vector<int>{2});
}

// A failing read ends the run there; what it holds is let go, the document element last.
TEST_F(ReportBuilding, FailingReadStopsTheWalks)
{
    recorded = std::make_shared<CallLog>();
    LabelDetailLoader = &LoadAndRecord;
    DescriptionDraft draft;
    FieldDraft broken;
    broken.width = "wide";
    draft.labels = {{broken}};
    EXPECT_THROW(RunOn(draft), Exception);
    LabelDetailLoader = &LoadLabelDetail;

    EXPECT_EQ(Reads(), ExpectedReads({{false}}));
    EXPECT_EQ(recorded->back(), "~LabelDetail");
}
