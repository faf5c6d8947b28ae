/*
 * Execute builds a fresh Qt dialog from the public fields, takes a path from the hook or the user,
 * and stores it in FileName. The next CreateDialog reads that field for its folder and selection,
 * so it is both result and starting point. A cancel leaves it unchanged.
 */
#include "Dialogs.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "Forms.h"

namespace {

TOpenDialog::ExecuteHook& Hook()
{
    // One hook serves all instances; while it is empty, Execute shows the dialog.
    static TOpenDialog::ExecuteHook hook;
    return hook;
}

// "XML Files|*.xml" becomes "XML Files (*.xml)"; patterns split at ";".
QStringList NameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Parts are taken in pairs, so a trailing description without a pattern is dropped:
    // "A|*.a;*.b|C" gives only "A (*.a *.b)", and an empty filter gives no entries.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        result << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    return result;
}

} // namespace

TOpenDialog::TOpenDialog(QObject* owner) : QObject(owner) {}

std::unique_ptr<QFileDialog> TOpenDialog::CreateDialog() const
{
    QWidget* parent = QApplication::activeWindow();
    // With no active window, the main form becomes the parent, if there is one.
    if (!parent && Application)
        parent = Application->MainForm();
    auto dialog = std::make_unique<QFileDialog>(parent);
    // The toolkit's own dialog, so that every setting below holds.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    dialog->setNameFilters(NameFilters(Filter));
    dialog->setDefaultSuffix(DefaultExt);
    if (NoPlacesBar) {
        dialog->setSidebarUrls({});
        if (auto* sidebar = dialog->findChild<QWidget*>(QStringLiteral("sidebar")))
            sidebar->hide();
    }
    if (!FileName.empty()) {
        // The stored bytes are decoded as a file name, the reverse of encodeName in Execute;
        // "/a/b.xml" opens /a with b.xml selected.
        const QFileInfo last(QFile::decodeName(QByteArray::fromStdString(FileName)));
        dialog->setDirectory(last.absolutePath());
        dialog->selectFile(last.fileName());
    }
    return dialog;
}

bool TOpenDialog::Execute()
{
    const auto dialog = CreateDialog();
    std::optional<QString> chosen;
    if (Hook()) {
        chosen = Hook()(*dialog);
    } else if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
    }
    if (!chosen)
        return false;
    FileName = QFile::encodeName(*chosen).toStdString();
    return true;
}

void TOpenDialog::SetExecuteHook(ExecuteHook hook)
{
    Hook() = std::move(hook);
}
