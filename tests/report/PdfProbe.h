// Reads a PDF with poppler's command-line tools: page count and sizes, the
// words with their boxes, the fonts.
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

struct PdfWord {
    int page = 0;  // from 1
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points from the top left corner
};

struct PdfInfo {
    int pages = 0;
    std::vector<QSizeF> pageSizes;  // points
    std::vector<PdfWord> words;
    QStringList fonts;              // base font names
};

// Runs pdfinfo, pdftotext -bbox and pdffonts on the file.
PdfInfo ProbePdf(const QString& fileName);

// Millimetres to points.
inline double MmToPt(double mm) { return mm * 72.0 / 25.4; }
