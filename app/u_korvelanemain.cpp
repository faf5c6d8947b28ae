/*
 * Builds the main window, fills its report area from a label description and prints or previews
 * the result. FormShow decides the mode when the window is shown: with an existing file as first
 * parameter it runs Button1Click once and ends the application, otherwise it leaves the window to
 * the user. UseOpenDialog carries that decision to Button1Click, which picks the source of the
 * file name by it, and to KorvelaneExitStatus, which joins it with LastRunFailed. The three button
 * handlers ask RefusedWhileBusy before they touch the report.
 */
#include "u_korvelanemain.h"

#include <QFont>

#include "Controls.h"
#include "Dialogs.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "WideText.h"

TForm2* Form2 = nullptr;
bool UseOpenDialog = false;
int32_t AutoSizeValue = 0;
TLabelDetailLoader LabelDetailLoader = &LoadLabelDetail;

namespace {

// Whether the last run of "Get Print Info" ended by an exception.
bool LastRunFailed = false;

// While the report makes its pages or prints, it lets window messages through
// with its measures in its own units; a command handled then would write into
// that run, and the report would refuse its output. Such a command is refused
// with a word instead.
bool RefusedWhileBusy(const TQuickRep& report)
{
    if (!report.Busy())
        return false;
    ShowMessage(AsciiToWide("The labels are still being made or printed. Try again when they are done."));
    return true;
}

// The i-th label's j-th field, reached afresh from the document element.
IntfPtr<IXMLLabelFieldType> Field(const IntfPtr<IXMLLabelDetailType>& detail, int32_t i, int32_t j)
{
    return detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(j);
}

// Works on a copy of the set and writes the whole set back, so styles added one after another pile
// up: fsUnderline, then fsBold, leaves both.
void AddStyle(TFont& font, TFontStyle style)
{
    TFontStyles styles = font.Style();
    font.SetStyle(styles.Include(style));
}

QString FromAnsi(const AnsiString& text)
{
    // The bytes are read as UTF-8, and the length is passed along, so a zero byte does not end the
    // text early.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Place(QWidget* control, int left, int top, int width, int height, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
}

} // namespace

TForm2::TForm2(QWidget* parent) : TForm(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(416, 505);
    // Height -11 pixels: 8 points at 96 pixels per inch, never rescaled.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    QWidget* client = ClientArea();

    Button1 = new TButton(client);
    Place(Button1, 16, 6, 75, 25, "Button1");
    Button1->setText(QStringLiteral("Get Print Info"));
    Button1->OnClick = [this](QObject* sender) { Button1Click(sender); };

    BitBtn1 = new TBitBtn(client);
    Place(BitBtn1, 24, 352, 75, 25, "BitBtn1");
    BitBtn1->SetKind(TBitBtnKind::bkClose);

    // Made after BitBtn1, so it covers it.
    qrpLabel = new TQuickRep(client);
    qrpLabel->setObjectName(QStringLiteral("qrpLabel"));
    qrpLabel->move(14, 38);
    qrpLabel->setFocusPolicy(Qt::NoFocus);

    Button2 = new TButton(client);
    Place(Button2, 16, 424, 75, 25, "Button2");
    Button2->setText(QStringLiteral("Preview"));
    Button2->OnClick = [this](QObject* sender) { Button2Click(sender); };

    Button4 = new TButton(client);
    Place(Button4, 104, 424, 75, 25, "Button4");
    Button4->setText(QStringLiteral("Print"));
    Button4->OnClick = [this](QObject* sender) { Button4Click(sender); };

    Panel1 = new TPanel(this);
    Place(Panel1, 0, 464, 416, 41, "Panel1");
    Panel1->SetColor(Qt::blue);
    AlignBottom(Panel1);

    BitBtn2 = new TBitBtn(Panel1);
    Place(BitBtn2, 16, 8, 75, 25, "BitBtn2");
    BitBtn2->SetKind(TBitBtnKind::bkClose);

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QStringLiteral("XML Files|*.xml");
    OpenDialog1->DefaultExt = QStringLiteral("xml");
    OpenDialog1->NoPlacesBar = true;

    // Set last, because FormShow may start a whole run through Button1Click, which needs the
    // report to exist.
    OnShow = [this](QObject* sender) { FormShow(sender); };
}

void TForm2::Button1Click(QObject* /*Sender*/)
{
    // Comes before LastRunFailed is touched, so a refused command leaves the outcome of the
    // earlier run as it was.
    if (RefusedWhileBusy(*qrpLabel))
        return;
    // Cleared again only when the run ends normally.
    LastRunFailed = true;

    AnsiString fileName;
    if (UseOpenDialog) {
        if (!OpenDialog1->Execute()) {
            // A cancelled dialog is no failure, and nothing on the report has changed yet.
            LastRunFailed = false;
            return;
        }
        fileName = OpenDialog1->FileName;
    } else {
        fileName = ParamStr(1);
    }

    // Held to the end of the run and let go last.
    const IntfPtr<IXMLLabelDetailType> detail = LabelDetailLoader(AnsiToWide(fileName));

    // PrinterDest 0 asks for the preview; any other value prints at once.
    const bool PrintDirect = detail->GetPrinterDest() != 0;
    const int32_t labelHeight = detail->GetLabelHeight();
    const int32_t labelWidth = detail->GetLabelWidth();
    qrpLabel->PrinterSettings().SetPrinterIndex(detail->GetPrinterIndex());
    qrpLabel->PrinterSettings().SetCopies(detail->GetNoOfCopies());
    // The count is the description's own NoOfLabels, not a count of its PrintLabelInfo elements.
    // With 0 no band is added, yet the page is still set and the report printed or previewed.
    const int32_t labelCount = detail->GetNoOfLabels();

    for (int32_t i = 0; i < labelCount; ++i) {
        auto* band = new TQRStringsBand(Form2);
        band->SetParent(qrpLabel);
        band->Items().append(FromAnsi(IntToStr(i)));
        band->SetForceNewPage(true);
        band->Size().SetHeight(detail->GetLabelHeight());
        band->Size().SetWidth(detail->GetLabelWidth());

        // Every value below is read through a walk of its own.
        const int32_t fieldCount = detail->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        for (int32_t j = 0; j < fieldCount; ++j) {
            auto* label = new TQRLabel(Form2);
            label->SetParent(band);
            label->SetCaption(WideToAnsi(Field(detail, i, j)->GetFieldValue()));
            label->SetLeft(Field(detail, i, j)->GetFieldLeft());
            label->SetTop(Field(detail, i, j)->GetFieldTop());
            label->Font().SetSize(Field(detail, i, j)->GetFieldFontSize());
            // Starts from an empty set, to which only the value 1 adds a style: underline 0, bold
            // 1, italic 2 gives bold alone.
            label->Font().SetStyle(TFontStyles());
            if (Field(detail, i, j)->GetFieldFontStyle()->GetUnderline() == 1)
                AddStyle(label->Font(), fsUnderline);
            if (Field(detail, i, j)->GetFieldFontStyle()->GetBold() == 1)
                AddStyle(label->Font(), fsBold);
            if (Field(detail, i, j)->GetFieldFontStyle()->GetItalic() == 1)
                AddStyle(label->Font(), fsItalic);
            // Any value but 0 counts as on here, unlike the styles above. FieldHeight and
            // FieldWidth are read only when it is 0.
            AutoSizeValue = Field(detail, i, j)->GetFieldAutoSize();
            if (AutoSizeValue != 0) {
                label->SetAutoSize(true);
            } else {
                label->SetAutoSize(false);
                label->SetHeight(Field(detail, i, j)->GetFieldHeight());
                label->SetWidth(Field(detail, i, j)->GetFieldWidth());
            }
        }
    }

    // The page takes the size of one label: 30 high and 50 wide gives length 30 and width 50.
    qrpLabel->Page().SetLength(labelHeight);
    qrpLabel->Page().SetWidth(labelWidth);

    if (PrintDirect)
        qrpLabel->Print();
    else
        qrpLabel->Preview();

    LastRunFailed = false;
}

void TForm2::Button2Click(QObject* /*Sender*/)
{
    if (RefusedWhileBusy(*qrpLabel))
        return;
    qrpLabel->Preview();
}

void TForm2::Button4Click(QObject* /*Sender*/)
{
    if (RefusedWhileBusy(*qrpLabel))
        return;
    qrpLabel->Print();
}

void TForm2::FormShow(QObject* /*Sender*/)
{
    if (ParamCount() <= 0) {
        UseOpenDialog = true;
        return;
    }
    const AnsiString firstParameter = ParamStr(1);
    // A first parameter that names no existing file starts interactive mode instead of failing, so
    // the exit status is then 0.
    if (!FileExists(firstParameter)) {
        UseOpenDialog = true;
        return;
    }
    UseOpenDialog = false;
    // An exception in the run leaves this handler before Terminate, with LastRunFailed still true.
    Button1Click(this);
    Application->Terminate();
}

int KorvelaneExitStatus()
{
    // A failure counts only in command-line mode; after an interactive one the result is 0. Before
    // FormShow has run both flags are false, which also gives 0.
    return !UseOpenDialog && LastRunFailed ? 1 : 0;
}
