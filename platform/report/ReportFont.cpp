/*
 * Keeps font sizes in whole points, converting to and from pixels at the current screen
 * resolution, and builds Qt fonts from them.
 */
#include "ReportFont.h"

#include <cmath>
#include <cstdlib>

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

double ScreenDpi()
{
    // The cast yields null without an application or with a console-only one, so both fall through
    // to 96.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            return screen->logicalDotsPerInch();
    return 96;
}

TFont::TFont()
    : name_(QStringLiteral("MS Sans Serif")), size_(8), charset_(1), color_(Qt::black) {}

int TFont::Height() const
{
    return -static_cast<int>(std::lround(size_ * ScreenDpi() / 72.0));
}

void TFont::SetHeight(int height)
{
    // Whole points can't hold every height: at 96 pixels per inch, -14 gives 10.5, stored as 11,
    // which Height returns as -15.
    size_ = static_cast<int>(std::lround(std::abs(height) * 72.0 / ScreenDpi()));
}

QFont MakeQtFont(const QString& name, int points, unsigned styleBits)
{
    QFont q(name);
    // Qt rejects point sizes of zero or less, so these become 1.
    q.setPointSize(points > 0 ? points : 1);
    const TFontStyles style = TFontStyles::FromBits(styleBits);
    q.setBold(style.Contains(fsBold));
    q.setItalic(style.Contains(fsItalic));
    q.setUnderline(style.Contains(fsUnderline));
    q.setStrikeOut(style.Contains(fsStrikeOut));
    return q;
}
