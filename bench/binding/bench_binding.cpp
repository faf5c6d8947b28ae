// Loading and reading label descriptions of 1,000, 10,000 and 100,000 labels
// of 5 fields, every value through its own walk from the document element,
// as the label report building reads them. Prints the time per field and the
// peak memory, with the print settings before and after the labels, and the
// ratio to a bare libxml2 parse and walk of the same file.
//
// Usage: bench_binding [folder for the generated files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "xml_LabelType.h"

namespace {

constexpr int kFieldsPerLabel = 5;

std::string Settings()
{
    return "  <NoOfCopies>1</NoOfCopies>\n  <PrinterIndex>-1</PrinterIndex>\n  <PrinterDest>1</PrinterDest>\n"
           "  <LabelFormat>0</LabelFormat>\n  <LabelHeight>50</LabelHeight>\n  <LabelWidth>80</LabelWidth>\n";
}

// Writes the description as it goes, so that the parent process stays small
// and every measured child starts from the same heap.
void Generate(const std::string& path, int labels, bool settingsAfter)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LabelDetail>\n";
    out << "  <NoOfLabels>" << labels << "</NoOfLabels>\n";
    if (!settingsAfter) out << Settings();
    for (int i = 0; i < labels; ++i) {
        out << "  <PrintLabelInfo>\n";
        for (int j = 0; j < kFieldsPerLabel; ++j) {
            const int n = i * kFieldsPerLabel + j;
            out << "    <LabelField>\n      <FieldCode>F" << n << "</FieldCode>\n      <FieldValue>Value " << n
                << "</FieldValue>\n      <FieldLeft>" << 10 + j << "</FieldLeft>\n      <FieldTop>" << 20 * j
                << "</FieldTop>\n      <FieldFontSize>10</FieldFontSize>\n"
                << "      <FieldFontStyle>\n        <bold>" << j % 2 << "</bold>\n        <italic>0</italic>\n"
                << "        <underline>0</underline>\n      </FieldFontStyle>\n      <FieldAutoSize>0</FieldAutoSize>\n"
                << "      <FieldHeight>16</FieldHeight>\n      <FieldWidth>120</FieldWidth>\n    </LabelField>\n";
        }
        out << "  </PrintLabelInfo>\n";
    }
    if (settingsAfter) out << Settings();
    out << "</LabelDetail>\n";
}

// Reads every value as the label report building does; returns a checksum.
long long ReadLikeTheReport(const IntfPtr<IXMLLabelDetailType>& d)
{
    long long sum = d->GetPrinterDest() + d->GetLabelHeight() + d->GetLabelWidth() + d->GetPrinterIndex()
                  + d->GetNoOfCopies();
    const int n = d->GetNoOfLabels();
    for (int i = 0; i < n; ++i) {
        sum += d->GetLabelHeight() + d->GetLabelWidth();
        const int m = d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItemCount();
        for (int j = 0; j < m; ++j) {
            auto field = [&] { return d->GetPrintLabelInfo()->GetItem(i)->GetLabelField()->GetItem(j); };
            sum += static_cast<long long>(field()->GetFieldValue().size());
            sum += field()->GetFieldLeft() + field()->GetFieldTop() + field()->GetFieldFontSize();
            sum += field()->GetFieldFontStyle()->GetUnderline() + field()->GetFieldFontStyle()->GetBold()
                 + field()->GetFieldFontStyle()->GetItalic();
            if (field()->GetFieldAutoSize() == 0) sum += field()->GetFieldHeight() + field()->GetFieldWidth();
        }
    }
    return sum;
}

// The same file read, parsed and walked by libxml2 alone: every element's
// text is taken and converted.
long long BareLibxml2(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    long long sum = 0;
    std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        for (xmlNodePtr c = n->children; c; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
            else if (c->type == XML_TEXT_NODE && n->children == c && !c->next)
                sum += std::atoi(reinterpret_cast<const char*>(c->content));
        }
    }
    xmlFreeDoc(doc);
    return sum;
}

struct Result {
    double seconds = 0;
    long peakKiB = 0;
    long long checksum = 0;
};

// Runs one measurement in a child process, so that each has its own peak.
template <class F>
Result Measure(F work)
{
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r;
        const auto t0 = std::chrono::steady_clock::now();
        r.checksum = work();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        r.peakKiB = u.ru_maxrss;
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "measurement failed\n");
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

// The best of `runs` measurements.
template <class F>
Result Best(int runs, F work)
{
    Result best;
    for (int k = 0; k < runs; ++k) {
        Result r = Measure(work);
        if (k == 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "korvelane-bench";
    std::filesystem::create_directories(dir);
    const int sizes[] = {1000, 10000, 100000};

    std::printf("%-8s %-9s %12s %12s %12s %16s\n", "labels", "settings", "ns/field", "peak MiB", "file MiB",
                "libxml2 us/label");
    double perField[2][3] = {};
    double ratio = 0;
    for (int after = 0; after < 2; ++after) {
        for (int s = 0; s < 3; ++s) {
            const int n = sizes[s];
            const std::string path = (dir / ("labels-" + std::to_string(n) + (after ? "-after" : "-before") + ".xml")).string();
            Generate(path, n, after != 0);
            const double fileMiB = double(std::filesystem::file_size(path)) / 1048576.0;
            const int runs = n <= 1000 ? 9 : n <= 10000 ? 5 : 3;
            Result r = Best(runs, [&] { return ReadLikeTheReport(LoadLabelDetail(AnsiToWide(path))); });
            Result bare = Best(runs, [&] { return BareLibxml2(path); });
            const double ns = r.seconds * 1e9 / (double(n) * kFieldsPerLabel);
            perField[after][s] = ns;
            std::printf("%-8d %-9s %12.1f %12.1f %12.1f %16.1f\n", n, after ? "after" : "before", ns,
                        r.peakKiB / 1024.0, fileMiB, bare.seconds * 1e6 / n);
            if (n == 10000 && after) ratio = r.seconds / bare.seconds;
            std::filesystem::remove(path);
        }
    }
    std::printf("\nper-field time at 100,000 / at 1,000: before %.2f, after %.2f (limit 1.5)\n",
                perField[0][2] / perField[0][0], perField[1][2] / perField[1][0]);
    std::printf("binding / bare libxml2 parse and walk at 10,000 (settings after): %.2f (limit 2.0)\n", ratio);
    return 0;
}
