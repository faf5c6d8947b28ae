// Fonts of the report component, and the screen resolution that pixel
// measures (label positions, font heights) are counted in. A leaf header:
// the report, its pages and the preview window all use it.
#pragma once

#include <QColor>
#include <QString>

class QFont;

// Screen pixels per inch used for pixel measures: the primary screen's
// logical resolution, 96 without a screen.
double ScreenDpi();

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
public:
    TFontStyles() = default;
    TFontStyles& Include(TFontStyle style) { bits_ |= Bit(style); return *this; }
    TFontStyles& Exclude(TFontStyle style) { bits_ &= ~Bit(style); return *this; }
    bool Contains(TFontStyle style) const { return (bits_ & Bit(style)) != 0; }
    bool Empty() const { return bits_ == 0; }
    unsigned Bits() const { return bits_; }
    static TFontStyles FromBits(unsigned bits) { TFontStyles s; s.bits_ = bits & 0xF; return s; }
    bool operator==(const TFontStyles&) const = default;

private:
    static unsigned Bit(TFontStyle style) { return 1u << static_cast<unsigned>(style); }
    unsigned bits_ = 0;
};

// A font description. The size stays in points; it becomes device units only
// when painting, on the device being painted.
class TFont {
public:
    TFont();
    QString Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    // Character height in screen pixels, negative as the class library gives
    // it (-11 for 8 points at 96 pixels per inch).
    int Height() const;
    void SetHeight(int height);
    int Size() const { return size_; }
    void SetSize(int points) { size_ = points; }
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style) { style_ = style; }
    int Charset() const { return charset_; }  // 1 = DEFAULT_CHARSET
    void SetCharset(int charset) { charset_ = charset; }
    QColor Color() const { return color_; }   // clWindowText: black
    void SetColor(const QColor& color) { color_ = color; }
    bool operator==(const TFont&) const = default;

private:
    QString name_;
    int size_;
    TFontStyles style_;
    int charset_;
    QColor color_;
};

// The Qt font for a face, a size in points and TFontStyles bits.
QFont MakeQtFont(const QString& name, int points, unsigned style);
