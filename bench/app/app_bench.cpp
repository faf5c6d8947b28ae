// Korvelane end to end against the floor of its libraries.
//
//   build/bench/app/app_bench [--runs R] [N...]
//
// For each N (default 1000 10000 100000) a description of N labels of 5
// fields (50 x 30 mm) is written, and two programs run on it alternately,
// R times each (default 5, 3 from 100,000 labels on), each in a process of
// its own:
//   korvelane  "korvelane FILE": the whole job, handed to a private CUPS
//              scheduler started for the run;
//   floor      this program's own floor mode: read the file, parse it with
//              libxml2, walk it, draw the same texts with QPdfWriter (same
//              page, fonts and places as korvelane's pages), nothing else.
// Printed are the medians of wall time and of peak memory (the child's max
// RSS from wait4), the korvelane/floor ratios, and time per label at the
// largest N against the smallest. Last, a description with a million unknown
// elements (<X/>) beside its labels: korvelane's peak memory against that of
// libxml2 alone parsing the same file.
//
// "app_bench --write N FILE [UNKNOWN]" only writes the description, for
// profiling one program by hand.
//
// Other work on the machine moves the figures: compare medians, and runs made
// on an idle machine.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One field of the generated labels: left and top in screen pixels, size in points. Description
// copies value into the XML without escaping it, so it must not contain & or <.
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

// `unknown` elements <X/> stand among the description's children, before the
// labels.
std::string Description(int labels, int unknown = 0)
{
    // PrinterDest 1 makes korvelane print instead of opening its preview, so that a run needs
    // nobody at the screen. The settings stand before the labels.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LabelDetail>\n"
                    "  <NoOfLabels>" + std::to_string(labels) + "</NoOfLabels>\n"
                    "  <NoOfCopies>1</NoOfCopies>\n  <PrinterIndex>-1</PrinterIndex>\n"
                    "  <PrinterDest>1</PrinterDest>\n  <LabelFormat>0</LabelFormat>\n"
                    "  <LabelHeight>" + std::to_string(kLabelHeight) + "</LabelHeight>\n"
                    "  <LabelWidth>" + std::to_string(kLabelWidth) + "</LabelWidth>\n";
    if (unknown > 0) {
        x += "  ";
        for (int i = 0; i < unknown; ++i)
            x += "<X/>";
        x += "\n";
    }
    for (int i = 0; i < labels; ++i) {
        x += "  <PrintLabelInfo>\n";
        for (const FieldText& f : kFields) {
            x += "    <LabelField>\n      <FieldCode>F</FieldCode>\n      <FieldValue>";
            x += f.value;
            // The label's index makes the texts differ from label to label: "200 g 0", "200 g 1"
            // and so on. FieldAutoSize is 1, so korvelane does not ask for a height or width and
            // none is written.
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

// ---- The floor: what the libraries alone do for the same job -------------

std::string ReadWholeFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open ") + path);
    struct stat st{};
    ::fstat(fd, &st);
    // Allocated once at the size fstat reports, so the buffer does not grow in steps and add to
    // the measured peak.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t total = 0;
    // One read may deliver less than was asked for, so the loop goes on behind what has arrived.
    // End of file or an error ends it.
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    ::close(fd);
    // Cuts the buffer to what was read; otherwise zero bytes at its end would reach the parser.
    bytes.resize(total);
    return bytes;
}

// The caller owns the returned document and frees it with xmlFreeDoc. The tree has its own copy of
// the texts, so the bytes may go as soon as this returns.
xmlDocPtr ParseBytes(const std::string& bytes)
{
    // NOBLANKS leaves out the text nodes that only hold indentation. The length is passed as an
    // int, which limits the input to less than 2 GiB.
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_BIG_LINES);
    if (!doc)
        throw std::runtime_error("libxml2 could not parse the file");
    return doc;
}

bool Named(const xmlNode* n, const char* name)
{
    return n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

const xmlNode* Child(const xmlNode* parent, const char* name)
{
    // Looks at direct children only and takes the first match, so the cost grows with the number
    // of siblings before it.
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (Named(c, name))
            return c;
    return nullptr;
}

// An element's text, as it stands in its one text child.
const char* Text(const xmlNode* element)
{
    // A missing or empty element gives "", never null, so callers need no check of their own. The
    // returned pointer is into the document and ends with xmlFreeDoc.
    if (!element || !element->children || element->children->type != XML_TEXT_NODE)
        return "";
    return reinterpret_cast<const char*>(element->children->content);
}

int Integer(const xmlNode* parent, const char* name)
{
    // A missing element counts as 0, since atoi of "" is 0.
    return std::atoi(Text(Child(parent, name)));
}

// libxml2 alone: read and parse, then free. For the unknown-elements case.
int ParseMode(const char* file)
{
    const std::string bytes = ReadWholeFile(file);
    xmlDocPtr doc = ParseBytes(bytes);
    xmlFreeDoc(doc);
    return 0;
}

// Screen pixels (96 per inch) to the report's tenths of a millimetre, and
// those to the PDF's 1200 dots per inch, rounded as korvelane's pages do.
int Device(int pixels)
{
    // For example, 8 pixels are 21.17 tenths of a millimetre and so 100 dots. One pixel is 12.5
    // dots; all places in kFields are even, so they fall on whole dots, and the rounding only
    // removes floating-point residue.
    const double native = pixels * (254 / 96.0);
    return static_cast<int>(std::nearbyint(native * 1200 / 254.0));
}

int FloorMode(int argc, char** argv, const char* file, const char* pdf)
{
    // Must come before the QGuiApplication, which chooses its platform plugin when it is made. The
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    xmlDocPtr doc;
    {
        // The block frees the file's bytes before any page is drawn, so that they do not lie
        // beside the tree and the PDF data.
        const std::string bytes = ReadWholeFile(file);
        doc = ParseBytes(bytes);
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    const int labels = Integer(root, "NoOfLabels");
    const double width = Integer(root, "LabelWidth");
    const double height = Integer(root, "LabelHeight");

    QPdfWriter writer(QString::fromUtf8(pdf));
    writer.setCreator(QStringLiteral("Korvelane"));
    // Has to agree with the 1200 in Device, because the painter's coordinates are then these dots.
    writer.setResolution(1200);
    // ExactMatch keeps the label's own size, such as 50 x 30 mm, instead of taking a standard size
    // close to it. With FullPageMode and no margins, 0,0 is the corner of the paper.
    QPageLayout layout(QPageSize(QSizeF(width, height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(layout);
    QPainter painter;

    // A font made once and kept for the whole document. In style, bit 1 is bold, 2 italic and 4
    // underline; ascent is in the writer's dots.
    struct Font {
        int size;
        unsigned style;
        QFont font;
        double ascent;
    };
    std::vector<Font> fonts;
    int current = -1;
    // Returns the index of the cached font, making it on first use. An index stays good when
    // push_back moves the elements, which a pointer would not. The five fields differ in size, so
    // the search runs over at most five entries for a generated file.
    auto fontFor = [&](int size, unsigned style) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].size == size && fonts[i].style == style)
                return static_cast<int>(i);
        QFont font(QStringLiteral("MS Sans Serif"));
        // Qt accepts only point sizes above 0, so 0 is drawn as 1. The cache still stores the size
        // asked for, so that the next lookup finds it.
        font.setPointSize(size > 0 ? size : 1);
        font.setBold(style & 1);
        font.setItalic(style & 2);
        font.setUnderline(style & 4);
        // Measured against the writer, not the screen, so that the ascent can be added to a y in
        // dots.
        fonts.push_back({size, style, font, QFontMetricsF(font, &writer).ascent()});
        return static_cast<int>(fonts.size() - 1);
    };

    int drawn = 0;
    // Ends at the announced number of labels or at the last child of the root, whichever comes
    // first. Other elements, such as the settings, are passed over.
    for (const xmlNode* info = root->children; info && drawn < labels; info = info->next) {
        if (!Named(info, "PrintLabelInfo"))
            continue;
        // Beginning to paint opens the first page, so newPage is called only from the second label
        // on: three labels make one begin and two newPage calls. Without labels the painter is
        // never started, hence the isActive check after the loop.
        if (drawn == 0)
            painter.begin(&writer);
        else
            writer.newPage();
        ++drawn;
        for (const xmlNode* field = info->children; field; field = field->next) {
            if (!Named(field, "LabelField"))
                continue;
            const QString text = QString::fromUtf8(Text(Child(field, "FieldValue")));
            const int x = Device(Integer(field, "FieldLeft"));
            const int y = Device(Integer(field, "FieldTop"));
            const xmlNode* style = Child(field, "FieldFontStyle");
            unsigned bits = 0;
            if (style) {
                bits |= Integer(style, "bold") == 1 ? 1 : 0;
                bits |= Integer(style, "italic") == 1 ? 2 : 0;
                bits |= Integer(style, "underline") == 1 ? 4 : 0;
            }
            const int f = fontFor(Integer(field, "FieldFontSize"), bits);
            // The painter keeps its font across fields and pages, so it is set only on a change;
            // current starts at -1, which matches no index.
            if (f != current) {
                painter.setFont(fonts[f].font);
                current = f;
            }
            // drawText takes the baseline, while FieldTop is the upper edge of the text; adding
            // the ascent leads from one to the other.
            painter.drawText(QPointF(x, y + fonts[f].ascent), text);
        }
    }
    if (painter.isActive())
        painter.end();
    xmlFreeDoc(doc);
    // Fewer PrintLabelInfo elements than NoOfLabels gives 1, which MedianOf then reports as a
    // failed run.
    return drawn == labels ? 0 : 1;
}

// ---- The runs -----------------------------------------------------------

struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    // Taken before the fork, so the time includes starting the program and loading its libraries,
    // for korvelane and floor alike.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set in the child only, so the benchmark's own environment stays as it is. LPDEST and
        // PRINTER are removed because they would take precedence over the default queue that
        // StartScheduler sets.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("LPDEST");
        ::unsetenv("PRINTER");
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null pointer. If the program cannot be started, the child
        // leaves with 127, which counts as a failed run.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // Filled by wait4 for this one child. RUSAGE_CHILDREN would instead give the largest peak of
    // all children so far, and a small run after a big one would show the big one's figure. On
    // Linux ru_maxrss is in KiB.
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

// The middle values of several runs. One failed run is enough to set failed, and its figures still
// go into the medians.
struct Medians {
    double seconds = 0;
    double peakMiB = 0;
    bool failed = false;
};

// Sorts its own copy. An even count gives the mean of the two middle values: 4, 1, 3, 2 gives 2.5.
// There must be at least one value; BenchMain sees to that by replacing a run count of 0 or less
// with its default.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Medians MedianOf(const std::vector<ProcessRun>& runs)
{
    std::vector<double> t, m;
    Medians out;
    for (const ProcessRun& r : runs) {
        t.push_back(r.seconds);
        m.push_back(r.peakKiB / 1024.0);
        out.failed = out.failed || r.status != 0;
    }
    out.seconds = Median(t);
    out.peakMiB = Median(m);
    return out;
}

// Holds the private scheduler and starts the measured programs. StartScheduler comes first,
// because it fills the environment that each run is given; StopScheduler comes after the last run.
class Bench {
public:
    Bench(fs::path work, std::string self) : work_(std::move(work)), self_(std::move(self)) {}

    bool StartScheduler()
    {
        cups_ = work_ / "cups";
        if (Shell(scripts_ + "/start " + cups_.string() + " >/dev/null") != 0)
            return false;
        // Every measured program gets this environment, so korvelane and floor run under the same
        // conditions, and CUPS clients reach the private scheduler by its socket instead of the
        // system's own.
        env_ = {
            {"CUPS_SERVER", (cups_ / "cups.sock").string()},
            {"HOME", (cups_ / "home").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", (cups_ / "home").string()},
        };
        // A prefix for shell commands that must talk to the private scheduler. The sbin folders
        // are added because lpadmin often lies there, outside a user's PATH.
        client_ = "CUPS_SERVER=" + env_.at("CUPS_SERVER") + " HOME=" + env_.at("HOME") +
                  " PATH=$PATH:/usr/sbin:/sbin ";
        // Makes and enables the queue "bench", then makes it the default; the second command runs
        // only if the first succeeded.
        return Shell(client_ + "lpadmin -p bench -E -v capture:/bench && " + client_ + "lpadmin -d bench") == 0;
    }

    void StopScheduler() { Shell(scripts_ + "/stop " + cups_.string() + " >/dev/null 2>&1"); }

    ProcessRun Korvelane(const std::string& file)
    {
        const ProcessRun run = RunProcess({KORVELANE_EXE, file}, env_);
        // The run's time has already been taken, so this wait is not part of korvelane's figure.
        SettleScheduler();
        return run;
    }

    ProcessRun Floor(const std::string& file)
    {
        return RunProcess({self_, "--floor", file, (work_ / "floor.pdf").string()}, env_);
    }

    ProcessRun Parse(const std::string& file) { return RunProcess({self_, "--parse", file}, env_); }

private:
    // The scheduler hands the job to its backend after korvelane has gone:
    // wait until that is done, and drop the captured copies, so that the next
    // run has the machine to itself.
    void SettleScheduler()
    {
        // The limit keeps a stuck job from holding up the benchmark for good. After 120 seconds
        // the copies are removed and the runs go on.
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            // lpstat -o prints a line for each unfinished job, and grep succeeds if there is one.
            // Any other status therefore means that the queue is empty.
            if (Shell(client_ + "lpstat -o 2>/dev/null | grep -q .") != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // With an error code in place of exceptions, a jobs folder that does not exist simply
        // gives nothing to remove.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cups_ / "jobs", ignored))
            fs::remove_all(entry.path(), ignored);
    }

    fs::path work_;
    std::string self_;
    fs::path cups_;
    std::string scripts_ = KORVELANE_CUPS_SCRIPTS;
    std::map<std::string, std::string> env_;
    std::string client_;
};

std::string Ratio(double a, double b)
{
    // 3 against 2 gives "1.50". A divisor of 0 gives "0.00" instead of a division by zero.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", b > 0 ? a / b : 0.0);
    return text;
}

int BenchMain(std::vector<int> counts, int runs)
{
    if (counts.empty())
        counts = {1000, 10000, 100000};
    // Sorted so that the front is the smallest N and the back the largest, as the comparison per
    // label below expects.
    std::sort(counts.begin(), counts.end());

    // The process id keeps two benchmarks running at once out of each other's files.
    const fs::path work = fs::temp_directory_path() / ("korvelane-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    // The absolute path of the running program, by which Floor and Parse start it again in another
    // mode.
    Bench bench(work, fs::canonical("/proc/self/exe").string());
    if (!bench.StartScheduler()) {
        std::fprintf(stderr, "could not start the private CUPS scheduler\n");
        return 1;
    }

    std::printf("medians of alternating runs; time in s, peak memory (max RSS) in MiB\n");
    std::printf("%8s %4s | %8s %8s %8s | %8s %8s %8s | %6s %6s\n", "labels", "runs", "korv s", "korv MiB",
                "ms/label", "floor s", "flr MiB", "ms/label", "time", "memory");
    std::map<int, std::pair<Medians, Medians>> results;
    for (int n : counts) {
        const std::string file = (work / ("labels-" + std::to_string(n) + ".xml")).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the first program opens it.
        std::ofstream(file) << Description(n);
        const int r = runs > 0 ? runs : (n >= 100000 ? 3 : 5);
        std::vector<ProcessRun> ours, floor;
        // Alternating, each one first in turn.
        for (int i = 0; i < r; ++i) {
            if (i % 2 == 0) {
                ours.push_back(bench.Korvelane(file));
                floor.push_back(bench.Floor(file));
            } else {
                floor.push_back(bench.Floor(file));
                ours.push_back(bench.Korvelane(file));
            }
        }
        const Medians k = MedianOf(ours), f = MedianOf(floor);
        results[n] = {k, f};
        std::printf("%8d %4d | %8.2f %8.1f %8.3f | %8.2f %8.1f %8.3f | %6s %6s%s%s\n", n, r, k.seconds, k.peakMiB,
                    1000 * k.seconds / n, f.seconds, f.peakMiB, 1000 * f.seconds / n,
                    Ratio(k.seconds, f.seconds).c_str(), Ratio(k.peakMiB, f.peakMiB).c_str(),
                    k.failed ? "  (korvelane failed)" : "", f.failed ? "  (floor failed)" : "");
        // Shows the line before the next and longer N begins, also when the output goes to a pipe
        // or file.
        std::fflush(stdout);
        fs::remove(file);
    }
    // Shows how the cost grows: 1 s for 1,000 labels and 150 s for 100,000 gives 1.50, while 1.00
    // means that time grows in step with the labels. It takes two counts to compare.
    if (counts.size() >= 2) {
        const int lo = counts.front(), hi = counts.back();
        auto perLabel = [&](const Medians& m, int n) { return m.seconds / n; };
        std::printf("time per label at %d / at %d: korvelane %s, floor %s\n", hi, lo,
                    Ratio(perLabel(results[hi].first, hi), perLabel(results[lo].first, lo)).c_str(),
                    Ratio(perLabel(results[hi].second, hi), perLabel(results[lo].second, lo)).c_str());
    }

    // Unknown elements that nothing reads.
    {
        // Only ten labels, so nearly all of the file is unknown elements and the peaks show what
        // keeping them costs.
        constexpr int kUnknown = 1000000;
        constexpr int kLabels = 10;
        const std::string file = (work / "unknown.xml").string();
        std::ofstream(file) << Description(kLabels, kUnknown);
        const double fileMiB = fs::file_size(file) / 1048576.0;
        std::vector<ProcessRun> ours, parse;
        for (int i = 0; i < 3; ++i) {
            ours.push_back(bench.Korvelane(file));
            parse.push_back(bench.Parse(file));
        }
        const Medians k = MedianOf(ours), p = MedianOf(parse);
        std::printf("%d labels and %d <X/> (%.1f MiB file): korvelane %.2f s, %.1f MiB; libxml2 parse %.2f s, "
                    "%.1f MiB; memory ratio %s%s\n",
                    kLabels, kUnknown, fileMiB, k.seconds, k.peakMiB, p.seconds, p.peakMiB,
                    Ratio(k.peakMiB, p.peakMiB).c_str(), k.failed ? "  (korvelane failed)" : "");
        fs::remove(file);
    }

    // The scheduler works in a folder below work, so it has to stop before that is removed.
    bench.StopScheduler();
    fs::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // An exception in any mode ends with 1. In a floor or parse child this is how the parent
    // process learns that the run failed.
    try {
        // The first two modes are those in which Bench::Floor and Bench::Parse start this program.
        // They are recognised only with their exact number of arguments.
        if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
            return FloorMode(argc, argv, argv[2], argv[3]);
        if (argc == 3 && std::strcmp(argv[1], "--parse") == 0)
            return ParseMode(argv[2]);
        if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write") == 0) {
            std::ofstream(argv[3]) << Description(std::atoi(argv[2]), argc == 5 ? std::atoi(argv[4]) : 0);
            return 0;
        }
        int runs = 0;
        std::vector<int> counts;
        for (int i = 1; i < argc; ++i) {
            // A --runs with no number behind it falls through to atoi, gives 0 and ends in the
            // usage line. "--runs 0" is accepted and leaves the default number of runs.
            if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
                runs = std::atoi(argv[++i]);
            } else if (const int n = std::atoi(argv[i]); n > 0) {
                counts.push_back(n);
            } else {
                std::fprintf(stderr, "usage: app_bench [--runs R] [N...]\n");
                return 2;
            }
        }
        return BenchMain(counts, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "app_bench: %s\n", e.what());
        return 1;
    }
}
