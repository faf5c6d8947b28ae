// Buttons and the panel.
#pragma once

#include <QFrame>
#include <QPushButton>

#include "Forms.h"

// A push button. It is never a default or cancel button; Space or Enter while
// it has the keyboard focus presses it, and so does its access key.
class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);

    // Raised when the button is pressed; an exception from it goes to the
    // application's exception handler.
    TNotifyEvent OnClick;

protected:
    // What pressing the button does; raises OnClick.
    virtual void Click();

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

enum class TBitBtnKind { bkCustom, bkClose };

// A button with a glyph. Of kind bkClose it reads "&Close" beside the stock
// close glyph and, when pressed, closes the form that holds it in place of
// raising OnClick.
class TBitBtn : public TButton {
public:
    explicit TBitBtn(QWidget* parent);

    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind kind);

protected:
    void Click() override;

private:
    TBitBtnKind kind_ = TBitBtnKind::bkCustom;
};

// A plain panel of one colour with a raised edge; takes no keyboard focus.
class TPanel : public QFrame {
public:
    explicit TPanel(QWidget* parent);

    QColor Color() const;
    void SetColor(const QColor& color);
};
