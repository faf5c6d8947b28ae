#include "Forms.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QApplication>
#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include "Dialogs.h"
#include "Exceptions.h"
#include "SysUtils.h"

TApplication* Application = nullptr;

namespace {

// The toolkit's application with one safety net: an exception that escapes
// the handling of an event goes to the exception handler, and the loop goes
// on.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application)
                Application->HandleException();
            return false;
        }
    }
};

const QEvent::Type kQuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

QString ToQString(const WideString& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

WideString ToWide(const QString& text)
{
    return WideString(reinterpret_cast<const char16_t*>(text.utf16()),
                      static_cast<size_t>(text.size()));
}

void CentreOnScreen(QWidget& form)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
}

} // namespace

void DispatchEvent(const TNotifyEvent& handler, QObject* sender)
{
    if (!handler)
        return;
    try {
        handler(sender);
    } catch (...) {
        if (!Application)
            throw;
        Application->HandleException();
    }
}

// ---- TForm ---------------------------------------------------------------

TForm::TForm(QWidget* parent)
    : QWidget(parent),
      scroller_(new QScrollArea(this)),
      client_(new QWidget)
{
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidgetResizable(false);
    scroller_->setWidget(client_);
    scroller_->viewport()->installEventFilter(this);
    client_->installEventFilter(this);
}

TForm::~TForm() = default;

void TForm::AlignBottom(QWidget* control)
{
    control->setParent(this);
    bottom_.emplace_back(control);
    ArrangeAligned();
}

void TForm::Close()
{
    close();
}

void TForm::DoShow()
{
    DispatchEvent(OnShow, this);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == client_) {
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                child->installEventFilter(this);
            UpdateScrollRange();
        }
        break;
    case QEvent::ChildRemoved:
        if (watched == client_)
            UpdateScrollRange();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched != client_)
            UpdateScrollRange();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeAligned();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    UpdateScrollRange();
    if (!focusWidget()) {
        // The first control in the tab order that takes the keyboard focus.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this)
                && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (Application && Application->MainForm() == this) {
        // The window stays until the program ends.
        Application->Terminate();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && showDeferred_ && !isMinimized()) {
        showDeferred_ = false;
        DoShow();
    }
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plain && typed.size() == 1 && typed[0].isLetterOrNumber()) {
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!button || button->window() != this || !button->isVisibleTo(this) || !button->isEnabled())
                continue;
            const QString text = button->text();
            const qsizetype amp = text.indexOf(u'&');
            if (amp >= 0 && amp + 1 < text.size() && text[amp + 1].toLower() == typed[0].toLower()) {
                button->animateClick();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void TForm::ArrangeAligned()
{
    int bottom = height();
    for (const auto& control : bottom_) {
        if (!control || control->isHidden())
            continue;
        const int h = control->height();
        bottom -= h;
        control->setGeometry(0, bottom, width(), h);
    }
    scroller_->setGeometry(0, 0, width(), std::max(0, bottom));
    UpdateScrollRange();
}

void TForm::UpdateScrollRange()
{
    // The scrolled area spans the viewport and every control in it.
    QRect used;
    for (QObject* child : client_->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden())
            used |= w->geometry();
    }
    int width = std::max(used.right() + 1, 0);
    int height = std::max(used.bottom() + 1, 0);
    const QSize outer = scroller_->size();
    // A scroll bar is needed in one direction when the controls reach past
    // the area; it then narrows the other direction.
    bool needV = height > outer.height();
    bool needH = width > outer.width() - (needV ? scroller_->verticalScrollBar()->sizeHint().width() : 0);
    if (needH && !needV)
        needV = height > outer.height() - scroller_->horizontalScrollBar()->sizeHint().height();
    const int viewW = outer.width() - (needV ? scroller_->verticalScrollBar()->sizeHint().width() : 0);
    const int viewH = outer.height() - (needH ? scroller_->horizontalScrollBar()->sizeHint().height() : 0);
    const QSize wanted(std::max(width, viewW), std::max(height, viewH));
    if (client_->size() != wanted)
        client_->resize(wanted);
}

// ---- TApplication ----------------------------------------------------------

class TApplication::QuitReceiver : public QObject {
public:
    explicit QuitReceiver(TApplication& app) : app_(app) {}

    bool event(QEvent* event) override
    {
        if (event->type() == kQuitRequest) {
            app_.TakeQuitRequest();
            return true;
        }
        return QObject::event(event);
    }

private:
    TApplication& app_;
};

TApplication::TApplication(int& argc, char** argv)
{
    // Sizes are pixels as designed, never rescaled to the screen.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The command line as given: the toolkit still acts on its own options,
    // but takes none of them away from ParamStr.
    std::vector<AnsiString> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    SetCommandLine(std::move(arguments));

    // The program keeps no settings. The toolkit's file dialogs would keep
    // their last folder and history in its own settings file; a folder under
    // a device, which nobody can make, takes them instead, and they are
    // neither read nor written.
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(QSettings::NativeFormat, scope, QStringLiteral("/dev/null/settings"));

    qt_ = std::make_unique<GuardedApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitReceiver_ = std::make_unique<QuitReceiver>(*this);

    title_ = TitleFromFileName(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    Application = this;
    SetApplicationExceptionHandler([] {
        if (Application)
            Application->HandleException();
    });
}

TApplication::~TApplication()
{
    // The forms go first, the last made first, while the toolkit still runs.
    while (!forms_.empty())
        forms_.pop_back();
    mainForm_ = nullptr;
    quitReceiver_.reset();
    qt_.reset();
    if (Application == this) {
        SetApplicationExceptionHandler(nullptr);
        Application = nullptr;
    }
}

void TApplication::Initialize()
{
    // The XML layer needs no preparation on this platform.
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    ShowMainForm();
    if (!terminated_)
        QApplication::exec();
}

void TApplication::ShowMainForm()
{
    TForm* form = mainForm_;
    if (!form)
        return;

    form->ensurePolished();
    if (showRequest_ == TShowRequest::Minimized) {
        // Nothing runs until the user first restores the window.
        CentreOnScreen(*form);
        form->DeferShowUntilRestored();
        form->setAttribute(Qt::WA_ShowWithoutActivating);
        form->showMinimized();
        return;
    }

    if (showRequest_ == TShowRequest::Maximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    form->DoShow();
    if (showRequest_ == TShowRequest::Maximized) {
        form->showMaximized();
    } else {
        CentreOnScreen(*form);
        form->show();
    }
}

void TApplication::Terminate()
{
    QCoreApplication::postEvent(quitReceiver_.get(), new QEvent(kQuitRequest));
}

void TApplication::TakeQuitRequest()
{
    terminated_ = true;
    // Ends every message loop that runs, nested ones included.
    QCoreApplication::exit(0);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const EAbort&) {
        // The silent abort.
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(AnsiToWide(e.what()));
    } catch (...) {
        ShowException(AsciiToWide("Unknown exception"));
    }
}

namespace {

// A box with one OK button over the active window, modal for the whole
// application; bytes of a name that is not UTF-8 show as \xhh.
void ShowBox(QMessageBox::Icon icon, const WideString& title, const WideString& text)
{
    QMessageBox box(icon, ToQString(title), ToQString(ReadableText(text)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void TApplication::ShowException(const WideString& message)
{
    ShowBox(QMessageBox::Critical, title_, ExceptionBoxText(message));
}

void ShowMessage(const WideString& message)
{
    ShowBox(QMessageBox::Information, Application ? Application->Title() : WideString(), message);
}

WideString ExceptionBoxText(const WideString& message)
{
    WideString text = message;
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    return text;
}

WideString TitleFromFileName(const AnsiString& path)
{
    const QString name = QFileInfo(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))).fileName();
    QString title = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return ToWide(title);
}
