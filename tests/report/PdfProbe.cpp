/*
 * Turns the text output of command-line tools into one PdfInfo by matching it line by line. The
 * page count is read first because the query for sizes needs it as its last page. A tool that
 * prints nothing leaves its fields at zero or empty.
 */
#include "PdfProbe.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// Blocks for up to 60 seconds; a program that cannot start yields an empty string, and its exit
// code is not passed on.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

PdfInfo ProbePdf(const QString& fileName)
{
    PdfInfo info;
    const QString general = Run(QStringLiteral("pdfinfo"), {fileName});
    const QRegularExpression pagesRe(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = pagesRe.match(general);
    if (m.hasMatch())
        info.pages = m.captured(1).toInt();
    if (info.pages > 0) {
        // Given a page range, pdfinfo prints a numbered line per page: "Page 1 size: 595 x 842
        // pts" becomes QSizeF(595, 842).
        const QString sizes = Run(QStringLiteral("pdfinfo"),
                                  {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                   QString::number(info.pages), fileName});
        const QRegularExpression sizeRe(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                        QRegularExpression::MultilineOption);
        for (auto it = sizeRe.globalMatch(sizes); it.hasNext();) {
            const auto s = it.next();
            info.pageSizes.emplace_back(s.captured(1).toDouble(), s.captured(2).toDouble());
        }
    }
    const QString text = Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    int page = 0;
    const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A page's tag comes before its words, so counting it first numbers them from 1.
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const auto w = wordRe.match(line);
        if (w.hasMatch())
            info.words.push_back({page, w.captured(5), w.captured(1).toDouble(), w.captured(2).toDouble(),
                                  w.captured(3).toDouble(), w.captured(4).toDouble()});
    }
    const QStringList fontLines = Run(QStringLiteral("pdffonts"), {fileName}).split(QLatin1Char('\n'));
    // The first two lines are the table's heading and its dashes.
    for (int i = 2; i < fontLines.size(); ++i) {
        const QString name = fontLines[i].section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!name.isEmpty())
            info.fonts << name;
    }
    return info;
}
