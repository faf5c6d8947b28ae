/*
 * Qt's clicked signal is routed into the virtual Click, so mouse, key and access-key presses meet
 * in one overridable step, which raises OnClick through DispatchEvent. The button with a kind
 * overrides that step to close its form. The panel keeps its colour in its palette, with no field
 * of its own.
 */
#include "Controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QShortcutEvent>
#include <QStyle>

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    // The lambda calls Click at press time, after construction, so an override in a derived class
    // is reached.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
}

void TButton::Click()
{
    DispatchEvent(OnClick, this);
}

bool TButton::event(QEvent* event)
{
    // An access key shared with another button still presses one of them.
    if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
        if (isEnabled())
            animateClick();
        return true;
    }
    return QPushButton::event(event);
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter fails the test
    // and goes to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Repeats from a held key are swallowed without another click.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TBitBtn::TBitBtn(QWidget* parent) : TButton(parent) {}

void TBitBtn::SetKind(TBitBtnKind kind)
{
    kind_ = kind;
    if (kind == TBitBtnKind::bkClose) {
        setText(QStringLiteral("&Close"));
        setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton, nullptr, this));
    }
}

void TBitBtn::Click()
{
    if (kind_ == TBitBtnKind::bkClose) {
        // When the window is not a TForm, the press falls through to OnClick.
        if (auto* form = dynamic_cast<TForm*>(window())) {
            form->Close();
            return;
        }
    }
    TButton::Click();
}

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

QColor TPanel::Color() const
{
    return palette().color(QPalette::Window);
}

void TPanel::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}
