// The application object and the form base over Qt Widgets.
//
// One TApplication lives for the whole program (the global Application). It
// owns the toolkit's application object and every form made through
// CreateForm; the first such form is the main form. Closing the main form
// asks the application to terminate.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "WideText.h"

class QApplication;
class QScrollArea;

// How the system asked the program to show its main window at start.
enum class TShowRequest { Normal, Minimized, Maximized };

// An event handler: one argument, the sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// Calls the handler, if any; an exception that leaves it goes to the
// application's exception handler and is not passed on.
void DispatchEvent(const TNotifyEvent& handler, QObject* sender);

// Base of the program's windows. Non-aligned controls go into ClientArea(),
// which scrolls when a control reaches past the client area; controls aligned
// to the bottom edge sit on the form itself, outside the scrolling part.
class TForm : public QWidget {
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // Parent for the form's non-aligned controls; its top left corner is the
    // top left corner of the client area while nothing is scrolled.
    QWidget* ClientArea() const { return client_; }
    // The scrolling part of the client area.
    QScrollArea* Scroller() const { return scroller_; }

    // Docks a child of the form to the bottom edge: full width, its current
    // height, and the scrolling part ends above it.
    void AlignBottom(QWidget* control);

    // Raised once, when the form is first made visible, before it is on the
    // screen.
    TNotifyEvent OnShow;

    // The form's close operation: for the main form, asks the application to
    // terminate; any other form is hidden.
    void Close();

    // Raises OnShow; an exception from it goes to the exception handler.
    void DoShow();

    // Until the form is first restored from minimised, it defers DoShow.
    void DeferShowUntilRestored() { showDeferred_ = true; }
    bool ShowDeferred() const { return showDeferred_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A letter that no control took presses the button whose access key it
    // is, as with Alt.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ArrangeAligned();
    void UpdateScrollRange();

    QScrollArea* scroller_;
    QWidget* client_;
    std::vector<QPointer<QWidget>> bottom_;
    bool showDeferred_ = false;
};

class TApplication {
public:
    // Brings up the toolkit with the process's arguments. ParamStr answers
    // from the arguments as given, copied before the toolkit takes its own
    // options out of argv. Sets the global Application.
    TApplication(int& argc, char** argv);
    // Exit clean-up: destroys the forms (and all they own), then the toolkit.
    ~TApplication();

    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares what the program needs before its first form; nothing is
    // shown.
    void Initialize();

    // Makes a form of the given class, owned by the application, and stores
    // it in reference. The first form made becomes the main form. The form
    // stays hidden.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference)
    {
        auto form = std::make_unique<TFormClass>();
        reference = form.get();
        AdoptForm(std::move(form));
    }

    // Shows the main form as the start-up request says, then runs the message
    // loop until a request to terminate is taken.
    void Run();

    // The part of Run before the message loop: makes the main form visible
    // (raising its show event first), or minimises it when so requested.
    void ShowMainForm();

    // Posts a request to quit; the message loop acts on it when it takes it.
    void Terminate();
    // True once a request to quit has been taken.
    bool Terminated() const { return terminated_; }

    // The exception handler; call it inside a catch block. Shows the current
    // exception's message in a message box; the silent abort shows nothing.
    void HandleException();
    // The message box of the exception handler; bytes of a name that is not
    // UTF-8 show as \xhh.
    void ShowException(const WideString& message);

    TForm* MainForm() const { return mainForm_; }

    // The program file's name without its folder, cut before its first full
    // stop, every character after the first in lower case.
    const WideString& Title() const { return title_; }

    // The show request taken at start; normal unless set.
    TShowRequest ShowRequest() const { return showRequest_; }
    void SetShowRequest(TShowRequest request) { showRequest_ = request; }

private:
    class QuitReceiver;

    void AdoptForm(std::unique_ptr<TForm> form);
    void TakeQuitRequest();

    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QuitReceiver> quitReceiver_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    WideString title_;
    TShowRequest showRequest_ = TShowRequest::Normal;
    bool terminated_ = false;
};

// The program's application object; set while a TApplication exists.
extern TApplication* Application;

// The text the exception handler shows for a message: a full stop is added
// when the last character sorts after the full stop.
WideString ExceptionBoxText(const WideString& message);

// The application title for a program file path.
WideString TitleFromFileName(const AnsiString& path);
