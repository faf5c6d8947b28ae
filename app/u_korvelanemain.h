// The main window: "Get Print Info", "Preview", "Print", two Close buttons,
// the report area qrpLabel on which the label report is built, and the
// open-file dialog.
#pragma once

#include <cstdint>

#include "Forms.h"
#include "xml_LabelType.h"

class TBitBtn;
class TButton;
class TOpenDialog;
class TPanel;
class TQuickRep;

class TForm2 : public TForm {
public:
    // Makes the window with its stored layout; it stays hidden.
    explicit TForm2(QWidget* parent = nullptr);

    // Components, owned by the form, in the order they are made.
    TButton* Button1;
    TBitBtn* BitBtn1;
    TQuickRep* qrpLabel;
    TButton* Button2;
    TButton* Button4;
    TPanel* Panel1;
    TBitBtn* BitBtn2;
    TOpenDialog* OpenDialog1;

    // "Get Print Info": loads a description (from the open-file dialog, or
    // the first command-line parameter when UseOpenDialog is false), adds one
    // band per label and one text label per field to qrpLabel, sets the page
    // and printer settings, then prints or previews. Catches nothing: what an
    // exception interrupts stays on the report.
    // Each of the three commands, given while the report is making pages or
    // printing, is refused with a message box and changes nothing.
    void Button1Click(QObject* Sender);
    // "Preview": the report as it now stands.
    void Button2Click(QObject* Sender);
    // "Print": the report as it now stands.
    void Button4Click(QObject* Sender);
    // Show handler: chooses command-line or interactive mode.
    void FormShow(QObject* Sender);
};

// The main window, set when the application makes it.
extern TForm2* Form2;
// True: "Get Print Info" asks in the open-file dialog; false: it takes the
// first command-line parameter. Written by FormShow only.
extern bool UseOpenDialog;
// FieldAutoSize of the field last placed by "Get Print Info".
extern int32_t AutoSizeValue;

// The loader that "Get Print Info" calls: LoadLabelDetail, unless a test
// puts another in its place.
using TLabelDetailLoader = IntfPtr<IXMLLabelDetailType> (*)(const WideString& FileName);
extern TLabelDetailLoader LabelDetailLoader;

// The process's exit status: 1 in command-line mode when the last run of
// "Get Print Info" ended by an exception, otherwise 0.
int KorvelaneExitStatus();
