// The open-file dialog.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "WideText.h"

class QFileDialog;

// Shows the message in a box captioned with the application title, with the
// information icon and one OK button, modal for the whole application.
void ShowMessage(const WideString& message);

// Options beyond the dialog's defaults.
enum class TOpenOptionEx { ofExNoPlacesBar };

// A modal open-file dialog owned by a component (a form). FileName keeps the
// last chosen path, and the next opening starts with it in the file-name box.
// The chosen file need not exist: a typed name of a missing file is returned.
class TOpenDialog : public QObject {
public:
    explicit TOpenDialog(QObject* owner);

    // "Description|pattern" pairs, each joined by "|" ("XML Files|*.xml").
    QString Filter;
    // Added to a name typed without an extension; with or without the dot.
    QString DefaultExt;
    // With ofExNoPlacesBar the dialog shows no side bar of places.
    bool NoPlacesBar = false;
    // Empty until a file is chosen; then its path as 8-bit text.
    AnsiString FileName;

    // Shows the dialog, modal for the whole application. True when a file was
    // chosen (FileName then holds it), false when the user cancelled.
    bool Execute();

    // Makes the dialog that Execute shows, set up from the properties above.
    std::unique_ptr<QFileDialog> CreateDialog() const;

    // Seam for tests: when set, Execute hands the dialog it made to the hook
    // in place of showing it; the hook returns the path chosen, or nothing for
    // a cancel.
    using ExecuteHook = std::function<std::optional<QString>(QFileDialog& dialog)>;
    static void SetExecuteHook(ExecuteHook hook);
};
