// From "korvelane FILE" started on N labels of 5 fields to the job handed to
// CUPS, in command-line mode: whole-process time and peak memory. At 10,000
// labels the same run also times a bare libxml2 parse of the file and a bare
// QPdfWriter drawing the same pages, and compares. Short runs are repeated
// and the best time counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <libxml/parser.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct FieldText {
    const char* value;
    int left, top, size;
    bool bold;
};
const FieldText kFields[5] = {
    {"Bergkäse, 12 Monate", 8, 6, 11, true},
    {"200 g", 8, 28, 9, false},
    {"Rohmilch. Kühl lagern", 8, 46, 7, false},
    {"€ 4,99", 120, 70, 14, true},
    {"Art.-Nr. 40812", 8, 92, 6, false},
};
constexpr int kLabelHeight = 30;
constexpr int kLabelWidth = 50;

std::string Description(int labels)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LabelDetail>\n"
                    "  <NoOfLabels>" + std::to_string(labels) + "</NoOfLabels>\n"
                    "  <NoOfCopies>1</NoOfCopies>\n  <PrinterIndex>-1</PrinterIndex>\n"
                    "  <PrinterDest>1</PrinterDest>\n  <LabelFormat>0</LabelFormat>\n"
                    "  <LabelHeight>" + std::to_string(kLabelHeight) + "</LabelHeight>\n"
                    "  <LabelWidth>" + std::to_string(kLabelWidth) + "</LabelWidth>\n";
    for (int i = 0; i < labels; ++i) {
        x += "  <PrintLabelInfo>\n";
        for (const FieldText& f : kFields) {
            x += "    <LabelField>\n      <FieldCode>F</FieldCode>\n      <FieldValue>";
            x += f.value;
            x += " " + std::to_string(i) + "</FieldValue>\n"
                 "      <FieldLeft>" + std::to_string(f.left) + "</FieldLeft>\n"
                 "      <FieldTop>" + std::to_string(f.top) + "</FieldTop>\n"
                 "      <FieldFontSize>" + std::to_string(f.size) + "</FieldFontSize>\n"
                 "      <FieldFontStyle><bold>" + std::string(f.bold ? "1" : "0") +
                 "</bold><italic>0</italic><underline>0</underline></FieldFontStyle>\n"
                 "      <FieldAutoSize>1</FieldAutoSize>\n    </LabelField>\n";
        }
        x += "  </PrintLabelInfo>\n";
    }
    return x + "</LabelDetail>\n";
}

struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

double BareParse(const std::string& file)
{
    const auto start = Clock::now();
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    if (!doc)
        throw std::runtime_error("libxml2 could not parse " + file);
    xmlFreeDoc(doc);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same pages drawn straight onto a PDF at the report's resolution: one
// page per label, the five texts at their places in their fonts, made once.
double BarePdf(int labels, const std::string& file)
{
    const auto start = Clock::now();
    QPdfWriter writer(QString::fromStdString(file));
    writer.setPageSize(QPageSize(QSizeF(kLabelWidth, kLabelHeight), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter painter(&writer);
    const double scale = 1200.0 / 96.0;  // screen pixels to device units
    std::vector<QFont> fonts;
    for (const FieldText& f : kFields) {
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPointSize(f.size);
        font.setBold(f.bold);
        fonts.push_back(font);
    }
    for (int i = 0; i < labels; ++i) {
        if (i > 0)
            writer.newPage();
        for (size_t k = 0; k < std::size(kFields); ++k) {
            const FieldText& f = kFields[k];
            painter.setFont(fonts[k]);
            const QString text = QString::fromUtf8(f.value) + u' ' + QString::number(i);
            painter.drawText(QRectF(f.left * scale, f.top * scale, 40000, 4000), Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    painter.end();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 10000, 100000};

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const fs::path work = fs::temp_directory_path() / ("korvelane-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path cups = work / "cups";
    const std::string scripts = KORVELANE_CUPS_SCRIPTS;
    if (Shell(scripts + "/start " + cups.string() + " >/dev/null") != 0) {
        std::fprintf(stderr, "could not start the private CUPS scheduler\n");
        return 1;
    }
    const std::map<std::string, std::string> env{
        {"CUPS_SERVER", (cups / "cups.sock").string()},
        {"HOME", (cups / "home").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    const std::string client = "CUPS_SERVER=" + env.at("CUPS_SERVER") + " HOME=" + env.at("HOME") +
                               " PATH=$PATH:/usr/sbin:/sbin ";
    Shell(client + "lpadmin -p bench -E -v capture:/bench && " + client + "lpadmin -d bench");

    std::map<int, ProcessRun> runs;
    std::printf("%10s %12s %14s %12s\n", "labels", "seconds", "ms per label", "peak MiB");
    for (int n : counts) {
        const std::string file = (work / ("labels-" + std::to_string(n) + ".xml")).string();
        std::ofstream(file) << Description(n);
        // The best of a few runs, where they are short enough.
        const int repeats = n <= 10000 ? 3 : 1;
        ProcessRun run;
        for (int r = 0; r < repeats; ++r) {
            const ProcessRun one = RunProcess({KORVELANE_EXE, file}, env);
            if (r == 0 || one.seconds < run.seconds)
                run = one;
        }
        runs[n] = run;
        std::printf("%10d %12.2f %14.3f %12.1f%s\n", n, run.seconds, 1000 * run.seconds / n, run.peakKiB / 1024.0,
                    run.status == 0 ? "" : "  (korvelane failed)");
        std::fflush(stdout);
        if (n == 10000) {
            double parse = 1e9, pdf = 1e9;
            for (int r = 0; r < 3; ++r) {
                parse = std::min(parse, BareParse(file));
                pdf = std::min(pdf, BarePdf(n, (work / "bare.pdf").string()));
            }
            const double ratio = run.seconds / (parse + pdf);
            std::printf("%10s bare libxml2 parse %.2f s + bare QPdfWriter %.2f s = %.2f s; korvelane / bare = %.2f"
                        " (at most 1.5: %s)\n",
                        "", parse, pdf, parse + pdf, ratio, ratio <= 1.5 ? "holds" : "FAILS");
        }
        fs::remove(file);
    }
    if (runs.count(1000) && runs.count(100000)) {
        const double ratio = (runs[100000].seconds / 100000) / (runs[1000].seconds / 1000);
        std::printf("time per label at 100,000 / at 1,000 = %.2f (at most 1.5: %s)\n", ratio,
                    ratio <= 1.5 ? "holds" : "FAILS");
    }

    Shell(scripts + "/stop " + cups.string() + " >/dev/null 2>&1");
    fs::remove_all(work);
    return 0;
}
