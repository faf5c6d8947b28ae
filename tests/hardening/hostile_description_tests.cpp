// A catalogue of hostile and broken description files, each loaded by "Get
// Print Info" as the program runs it. Each ends in an exception of the right
// class with a clear reason, or loads without harm; a failed load leaves the
// report untouched, and nothing outside the file is ever read or fetched.
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <QFileDialog>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Controls.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "FailsWith.h"
#include "PreviewWatcher.h"
#include "QuickRpt.h"
#include "SysUtils.h"
#include "TempDir.h"
#include "XMLIntf.h"
#include "u_korvelanemain.h"
#include "xml_LabelType.h"

namespace fs = std::filesystem;

namespace {

// Counts the connections made to a port on 127.0.0.1 while it lives.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        // The port was left at 0 in bind, so the kernel picked a free one; getsockname reads back
        // which, for use in Url().
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when fd_ is already listening, because the thread uses it without a lock.
        // The two values shared while it runs, stop_ and connections_, are atomic.
        thread_ = std::thread([this] {
            // Bounded: ends with the test at the latest.
            while (!stop_) {
                // The wait of 50 ms lets the loop look at stop_ again. A bare accept would block
                // when nobody connects, and the join in the destructor would never return.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int c = ::accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        // The attempt itself is what counts: the connection is closed at once,
                        // without an answer.
                        ++connections_;
                        ::close(c);
                    }
                }
            }
        });
    }
    ~Listener()
    {
        // The order matters: the thread must have ended before fd_ is closed, or it could poll a
        // closed descriptor or one that has been given out again.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    int Connections() const { return connections_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Rows put this text into a second file beside the description. The test then looks for it in the
// captions, where it could only come from that other file.
const std::string kSecret = "SECRET-7f3a9c";

// A complete description that previews one label with one field whose value
// is `value`; `doctype` stands before the document element.
std::string Description(const std::string& value, const std::string& doctype = "",
                        const std::string& declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
{
    // The value goes in unescaped, so a row can pass an entity reference such as &x; or broken
    // bytes. The declaration comes first because XML allows nothing before it.
    return declaration + doctype
           + "<LabelDetail><NoOfLabels>1</NoOfLabels><NoOfCopies>1</NoOfCopies>"
             "<PrinterIndex>-1</PrinterIndex><PrinterDest>0</PrinterDest>"
             "<LabelHeight>30</LabelHeight><LabelWidth>50</LabelWidth>"
             "<PrintLabelInfo><LabelField><FieldValue>"
           + value
           + "</FieldValue><FieldLeft>1</FieldLeft><FieldTop>1</FieldTop><FieldFontSize>8</FieldFontSize>"
             "<FieldFontStyle><bold>0</bold><italic>0</italic><underline>0</underline></FieldFontStyle>"
             "<FieldAutoSize>1</FieldAutoSize></LabelField></PrintLabelInfo></LabelDetail>\n";
}

std::string Utf16Le(const std::string& ascii)
{
    // Each character becomes its own byte followed by a zero byte, so '<' turns into 3C 00. That
    // is correct UTF-16 for ASCII input only, and no byte-order mark is written.
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

enum class Expect { Loads, ParseError };

// One case of the catalogue. make is called in the test body, not when the table is built, so each
// case writes into its own temporary folder and can point at the listener of that test.
struct Row {
    const char* name;
    // Makes the file in dir and returns its path.
    std::function<std::string(const fs::path& dir, const Listener& net)> make;
    Expect expect;
    // ParseError: part of the message; Loads: the caption (nullptr: the 50 MB text)
    const char* reason;
};

std::string Put(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes here, so all the bytes are in the file before the path is handed
    // to the loader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

std::string BillionLaughs()
{
    // Each entity refers ten times to the one before: l1 is 10 times "lol", l2 is 100 times, and
    // l10 would be 10 to the power of 10 times, or 30 billion characters, out of less than 1 KB of
    // declarations.
    std::string d = "<!DOCTYPE LabelDetail [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        d += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) d += "&l" + std::to_string(i - 1) + ";";
        d += "\">\n";
    }
    return d + "]>\n";
}

std::string Deep(int depth)
{
    // The elements are all closed again, so the document is well formed and its depth is the only
    // thing left to object to.
    std::string x = "<LabelDetail><NoOfLabels>1</NoOfLabels>";
    for (int i = 0; i < depth; ++i) x += "<a>";
    for (int i = 0; i < depth; ++i) x += "</a>";
    return x + "</LabelDetail>";
}

const Row kRows[] = {
    {"external entity to a local file",
     [](const fs::path& d, const Listener&) {
         Put(d / "secret.txt", kSecret);
         return Put(d / "f.xml", Description("&x;", "<!DOCTYPE LabelDetail [<!ENTITY x SYSTEM \"file://"
                                                         + (d / "secret.txt").string() + "\">]>\n"));
     },
     Expect::ParseError, "entity"},
    {"external entity to a local file, by relative name",
     [](const fs::path& d, const Listener&) {
         // A relative name is resolved against the place of the document, so this covers a loader
         // that knows the path of the file it reads.
         Put(d / "secret.txt", kSecret);
         return Put(d / "f.xml", Description("&x;", "<!DOCTYPE LabelDetail [<!ENTITY x SYSTEM \"secret.txt\">]>\n"));
     },
     Expect::ParseError, "entity"},
    {"external parameter entity to a local file",
     [](const fs::path& d, const Listener&) {
         // Here the second file declares x itself. If %p; were read, &x; would give the secret;
         // left unread, x is undeclared and the message has to name it.
         Put(d / "secret.txt", "<!ENTITY x \"" + kSecret + "\">");
         return Put(d / "f.xml", Description("&x;", "<!DOCTYPE LabelDetail [<!ENTITY % p SYSTEM \"file://"
                                                         + (d / "secret.txt").string() + "\"> %p;]>\n"));
     },
     Expect::ParseError, "x"},
    {"external entity over http",
     [](const fs::path& d, const Listener& net) {
         return Put(d / "f.xml", Description("&x;", "<!DOCTYPE LabelDetail [<!ENTITY x SYSTEM \"" + net.Url("e")
                                                         + "\">]>\n"));
     },
     Expect::ParseError, "entity"},
    {"external parameter entity over http",
     [](const fs::path& d, const Listener& net) {
         // The field does not depend on the unread entity, so the description still loads. The
         // proof that nothing was fetched is the listener's count of 0.
         return Put(d / "f.xml", Description("v", "<!DOCTYPE LabelDetail [<!ENTITY % p SYSTEM \"" + net.Url("p")
                                                       + "\"> %p;]>\n"));
     },
     Expect::Loads, "v"},
    {"external DTD over http",
     [](const fs::path& d, const Listener& net) {
         return Put(d / "f.xml", Description("dtd", "<!DOCTYPE LabelDetail SYSTEM \"" + net.Url("d.dtd") + "\">\n"));
     },
     Expect::Loads, "dtd"},
    {"declared but unused external entity",
     [](const fs::path& d, const Listener& net) {
         return Put(d / "f.xml", Description("unused", "<!DOCTYPE LabelDetail [<!ENTITY x SYSTEM \""
                                                           + net.Url("u") + "\">]>\n"));
     },
     Expect::Loads, "unused"},
    {"billion laughs",
     [](const fs::path& d, const Listener&) { return Put(d / "f.xml", Description("&l10;", BillionLaughs())); },
     Expect::ParseError, "ntit"},
    {"quadratic blow-up",
     [](const fs::path& d, const Listener&) {
         // 2,000 references to one entity of 100,000 characters make 200 million characters from a
         // file of little more than 100 KB. Nothing is nested, so a limit on nesting alone would
         // not stop it. The expected "ntit" matches both "Entity" and "entity".
         std::string refs;
         for (int i = 0; i < 2000; ++i) refs += "&a;";
         return Put(d / "f.xml", Description(refs, "<!DOCTYPE LabelDetail [<!ENTITY a \"" + std::string(100000, 'a')
                                                       + "\">]>\n"));
     },
     Expect::ParseError, "ntit"},
    {"10,000-deep nesting",
     [](const fs::path& d, const Listener&) { return Put(d / "f.xml", Deep(10000)); },
     Expect::ParseError, "depth"},
    {"50 MB text",
     [](const fs::path& d, const Listener&) {
         // 50 << 20 is 52,428,800 characters in a single field. The row gives nullptr as its
         // reason, and the test builds the same text again to compare.
         return Put(d / "f.xml", Description(std::string(50 << 20, 'x')));
     },
     Expect::Loads, nullptr},
    {"invalid UTF-8",
     [](const fs::path& d, const Listener&) { return Put(d / "f.xml", Description("K\xC3\x28se \xFF")); },
     Expect::ParseError, "UTF-8"},
    {"UTF-16 without byte-order mark",
     [](const fs::path& d, const Listener&) {
         return Put(d / "f.xml", Utf16Le(Description("sixteen", "", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n")));
     },
     Expect::Loads, "sixteen"},
    {"declared encoding that does not exist",
     [](const fs::path& d, const Listener&) {
         return Put(d / "f.xml", Description("x", "", "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?>\n"));
     },
     Expect::ParseError, "ncoding"},
    {"empty file", [](const fs::path& d, const Listener&) { return Put(d / "f.xml", ""); }, Expect::ParseError,
     "empty"},
    {"truncated file",
     [](const fs::path& d, const Listener&) {
         // Half the length ends inside the document element, which therefore stays open. The empty
         // reason is found in any message, so this row checks the class of the exception but not
         // its wording.
         const std::string full = Description("truncated");
         return Put(d / "f.xml", full.substr(0, full.size() / 2));
     },
     Expect::ParseError, ""},
    {"binary file",
     [](const fs::path& d, const Listener&) {
         std::string bytes;
         // A fixed formula gives the same bytes on each run, starting with 13 and 252. The largest
         // product, 4095 * 7919, still fits in an int.
         for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) & 0xFF);
         return Put(d / "f.xml", bytes);
     },
     Expect::ParseError, ""},
    {"gzip-compressed description",
     [](const fs::path& d, const Listener&) {
         // The content is a valid description, so a loader that unpacked it would show "zipped"
         // and fail this row. The compressed copy carries the usual name f.xml.
         Put(d / "g.xml", Description("zipped"));
         const std::string cmd = "gzip -c '" + (d / "g.xml").string() + "' > '" + (d / "f.xml").string() + "'";
         if (std::system(cmd.c_str()) != 0) throw std::runtime_error("gzip failed");
         return (d / "f.xml").string();
     },
     Expect::ParseError, ""},
    {"a directory",
     [](const fs::path& d, const Listener&) {
         fs::create_directory(d / "dir.xml");
         return (d / "dir.xml").string();
     },
     Expect::ParseError, "folder"},
    {"a named pipe with no writer",
     [](const fs::path& d, const Listener&) {
         // An ordinary blocking open of a pipe waits for a writer, and none ever comes. The load
         // has to notice the kind of file instead of waiting.
         const fs::path p = d / "pipe.xml";
         if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
         return p.string();
     },
     Expect::ParseError, "not a regular file"},
    {"a device that never ends",
     [](const fs::path&, const Listener&) { return std::string("/dev/zero"); }, Expect::ParseError,
     "not a regular file"},
    {"a file larger than 1 GiB (sparse)",
     [](const fs::path& d, const Listener&) {
         const fs::path p = d / "big.xml";
         Put(p, "<LabelDetail>");
         // Growing the file leaves a hole that takes next to no disk space. The size is
         // 1,073,741,825 bytes, one more than 1 GiB.
         fs::resize_file(p, (1ull << 30) + 1);
         return p.string();
     },
     Expect::ParseError, "1 GiB"},
    {"path with blanks and non-ASCII characters",
     [](const fs::path& d, const Listener&) {
         fs::create_directory(d / "Etiketten für Käse");
         return Put(d / "Etiketten für Käse" / "Preis liste 2€ ü.xml", Description("Bergkäse €"));
     },
     Expect::Loads, "Bergkäse €"},
};

class HostileDescriptions : public testing::TestWithParam<Row> {
protected:
    // Puts this fixture's form in place of the global Form2 and switches the open dialog off, so
    // that Button1Click takes its path from the command line that Run sets.
    void SetUp() override
    {
        saved_ = Form2;
        Form2 = &form;
        UseOpenDialog = false;
    }
    void TearDown() override
    {
        // A hook may hold references to locals of a test that has ended, so it must not outlive
        // the test. Form2 is put back while form still exists.
        TOpenDialog::SetExecuteHook({});
        Form2 = saved_;
    }

    // Runs "Get Print Info" on the first parameter; the exception, if any.
    std::optional<std::string> Run(const std::string& path, bool* parseError)
    {
        SetCommandLine({"korvelane", path});
        *parseError = false;
        // Handlers are tried in order, so the parse error stands first and sets the flag. An
        // exception of neither class leaves Run and fails the test.
        try {
            form.Button1Click(form.Button1);
        } catch (const EDOMParseError& e) {
            *parseError = true;
            return std::string(e.what());
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

    std::string Captions() const
    {
        std::string all;
        for (TQRStringsBand* band : form.qrpLabel->Bands())
            for (TQRLabel* label : band->Labels()) all += label->Caption() + "\n";
        return all;
    }

    TForm2 form;
    TempDir temp;
    // Initialised from temp, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    const fs::path dir = temp.Path();
    PreviewWatcher previews;

private:
    TForm2* saved_ = nullptr;
};

} // namespace

TEST_P(HostileDescriptions, EndsClearlyAndLeavesTheReportAsItWas)
{
    const Row& row = GetParam();
    Listener net;
    const std::string path = row.make(dir, net);
    // 7 and 9 differ from the -1 and 1 in the descriptions, so a failed load that had already
    // copied settings would show below.
    form.qrpLabel->PrinterSettings().SetPrinterIndex(7);
    form.qrpLabel->PrinterSettings().SetCopies(9);

    bool parseError = false;
    const auto start = std::chrono::steady_clock::now();
    const auto failure = Run(path, &parseError);
    const auto took = std::chrono::steady_clock::now() - start;

    // Measured after the run has returned: this reports a slow load but cannot break off one that
    // never ends.
    EXPECT_LT(took, std::chrono::seconds(20)) << "no hang";
    EXPECT_EQ(net.Connections(), 0) << "nothing is fetched";
    EXPECT_EQ(Captions().find(kSecret), std::string::npos) << "nothing outside the file is read";
    if (row.expect == Expect::ParseError) {
        ASSERT_TRUE(failure) << "loaded";
        EXPECT_TRUE(parseError) << *failure;
        EXPECT_NE(failure->find(row.reason), std::string::npos) << *failure;
        // The load failed: the report is untouched.
        EXPECT_TRUE(form.qrpLabel->Bands().empty());
        EXPECT_EQ(form.qrpLabel->PrinterSettings().PrinterIndex(), 7);
        EXPECT_EQ(form.qrpLabel->PrinterSettings().Copies(), 9);
        EXPECT_EQ(previews.Seen(), 0);
    } else {
        // The message is evaluated only if the check fails, and then failure holds a value, so the
        // dereference is valid.
        EXPECT_FALSE(failure) << *failure;
        ASSERT_EQ(form.qrpLabel->Bands().size(), 1u);
        const std::string caption = row.reason ? row.reason : std::string(50 << 20, 'x');
        // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a mismatch prints 200
        // characters and not two texts of 50 MB.
        EXPECT_TRUE(Captions() == caption + "\n") << Captions().substr(0, 200);
        EXPECT_EQ(previews.Seen(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileDescriptions, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name;
                             // Each character other than a letter or digit becomes an underscore:
                             // "10,000-deep nesting" turns into 10_000_deep_nesting. Row names
                             // must still differ after that.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

namespace {
using HostileFiles = HostileDescriptions;
}

// A file that the user may not read. Root reads anything, so under root the
// run happens in a child process that has dropped to the unprivileged user
// "nobody"; the child checks what the parent would.
TEST_F(HostileFiles, NoReadPermission)
{
    const std::string path = (dir / "locked.xml").string();
    Put(path, Description("locked"));
    fs::permissions(path, fs::perms::none);
    // Returns an empty string when all is well, else what went wrong. It uses no GoogleTest checks
    // because a failure recorded in the forked child would be lost to the parent.
    auto check = [&]() -> std::string {
        bool parseError = false;
        const auto failure = Run(path, &parseError);
        if (!failure) return "loaded";
        if (!parseError) return "not a parse error: " + *failure;
        if (failure->find("Permission denied") == std::string::npos) return "unclear: " + *failure;
        if (!form.qrpLabel->Bands().empty()) return "report touched";
        return "";
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), "");
        return;
    }
    // The child needs the right to pass through this folder. Without it the refusal could come
    // from the folder and not from the locked file.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // Empties the output buffers before the fork, so that the child has no copy of pending text to
    // print a second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. Exit code 3 keeps this failure apart from 0 and 1, the results of the check. _exit
        // skips the destructors, so the child does not clean up what the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string problem = check();
        if (!problem.empty()) std::fprintf(stderr, "child: %s\n", problem.c_str());
        ::_exit(problem.empty() ? 0 : 1);
    }
    int status = 0;
    // Waits up to 200 times 50 ms, or 10 seconds. Once the child has been collected here, the next
    // waitpid returns -1 and not 0, so only a child that is still running gets killed.
    for (int i = 0; i < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end";
    }
    // The exit code has a meaning only after a normal exit, so an end by signal has to stop the
    // test first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "cannot drop privileges to nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's message above";
}

// The file is there when it is chosen and gone when it is loaded.
TEST_F(HostileFiles, RemovedBetweenExistenceTestAndLoad)
{
    const std::string path = Put(dir / "fleeting.xml", Description("fleeting"));
    UseOpenDialog = true;
    // Stands in for the user's choice in the dialog: the file exists at that moment and is deleted
    // before its path is returned, so only the load that follows can notice.
    TOpenDialog::SetExecuteHook([&](QFileDialog&) -> std::optional<QString> {
        EXPECT_TRUE(FileExists(path));
        fs::remove(path);
        return QString::fromStdString(path);
    });
    if (const auto e = FailureOf<EDOMParseError>([&] { form.Button1Click(form.Button1); })) {
        EXPECT_NE(std::string(e->what()).find("was not found"), std::string::npos) << e->what();
    }
    EXPECT_TRUE(form.qrpLabel->Bands().empty());
    EXPECT_EQ(previews.Seen(), 0);
}
