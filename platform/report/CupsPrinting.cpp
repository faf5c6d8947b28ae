#include "CupsPrinting.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

#include <signal.h>

#include <cups/cups.h>

#include "PrinterError.h"

namespace {

QString LastCupsError()
{
    const char* text = cupsLastErrorString();
    QString message = text ? QString::fromUtf8(text) : QString();
    if (message.isEmpty())
        message = QStringLiteral("The printing system refused the job");
    return message;
}

// When no connection to the scheduler could be made, libcups reports only
// the system error of its socket ("Bad file descriptor").
QString Unreachable()
{
    const char* server = cupsServer();
    return QStringLiteral("The printing system is not running or cannot be reached (%1)")
        .arg(QString::fromUtf8(server ? server : ""));
}

QString UnreachableOr(const QString& message)
{
    return cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? Unreachable() : message;
}

// A connection the scheduler has dropped leaves only the socket's error
// ("Broken pipe").
bool ConnectionLost(http_t* http)
{
    const int error = httpError(http);
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN;
}

} // namespace

// Counts how long the scheduler has been silent. libcups calls StillWaiting
// after each second without data; calls more than two seconds apart begin a
// new silence.
struct CupsPatience {
    std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point last{};
    bool gaveUp = false;
    // Stops waiting at once when an end signal has come (see CupsJob).
    bool heedSignals = false;
};

namespace {

bool EndSignalCame();

int StillWaiting(http_t*, void* data)
{
    auto* p = static_cast<CupsPatience*>(data);
    if (p->heedSignals && EndSignalCame())
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (p->last == std::chrono::steady_clock::time_point{} || now - p->last > std::chrono::milliseconds(2500))
        p->start = now;
    p->last = now;
    if (now - p->start >= std::chrono::seconds(kSilenceSeconds - 1)) {
        p->gaveUp = true;
        return 0;
    }
    return 1;
}

void BePatient(http_t* http, CupsPatience* patience)
{
    httpSetTimeout(http, 1.0, StillWaiting, patience);
}

QString NoAnswer()
{
    const char* server = cupsServer();
    return QStringLiteral("The printing system does not answer (%1)").arg(QString::fromUtf8(server ? server : ""));
}

HttpConnection Connect()
{
    return HttpConnection(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                       kSilenceSeconds * 1000, nullptr));
}

struct OptionsFreer {
    int count = 0;
    cups_option_t* options = nullptr;
    ~OptionsFreer() { cupsFreeOptions(count, options); }
};

QString MillimetreText(double tenths)
{
    const long long t = std::llround(tenths);
    QString text = QString::number(t / 10);
    if (t % 10 != 0)
        text += QLatin1Char('.') + QString::number(std::llabs(t % 10));
    return text;
}

} // namespace

void HttpCloser::operator()(http_t* http) const
{
    httpClose(http);
}

void DestInfoFreer::operator()(cups_dinfo_t* info) const
{
    cupsFreeDestInfo(info);
}

QString CustomMediaName(double widthTenths, double lengthTenths)
{
    return QStringLiteral("Custom.%1x%2mm").arg(MillimetreText(widthTenths), MillimetreText(lengthTenths));
}

CupsDestinations::CupsDestinations() : patience_(std::make_unique<CupsPatience>())
{
    http_ = Connect();
    if (!http_) {
        error_ = Unreachable();
        return;
    }
    BePatient(http_.get(), patience_.get());
    cups_dest_t* dests = nullptr;
    count_ = cupsGetDests2(http_.get(), &dests);
    dests_ = dests;
    if (count_ <= 0) {
        count_ = 0;
        if (patience_->gaveUp)
            error_ = NoAnswer();
        else if (cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            error_ = UnreachableOr(LastCupsError());
    }
}

CupsDestinations::~CupsDestinations()
{
    cupsFreeDests(count_, dests_);
}

int CupsDestinations::DefaultIndex() const
{
    for (int i = 0; i < count_; ++i)
        if (dests_[i].is_default)
            return i;
    return -1;
}

QString CupsDestinations::Name(int index) const
{
    const cups_dest_t& d = dests_[index];
    QString name = QString::fromUtf8(d.name);
    if (d.instance)
        name += QLatin1Char('/') + QString::fromUtf8(d.instance);
    return name;
}

int CupsDestinations::IndexOf(const QString& name) const
{
    for (int i = 0; i < count_; ++i)
        if (Name(i) == name)
            return i;
    for (int i = 0; i < count_; ++i)
        if (QString::fromUtf8(dests_[i].name) == name)
            return i;
    return -1;
}

QString CupsDestinations::MediaFor(int index, double widthTenths, double lengthTenths) const
{
    cups_dest_t* dest = &dests_[index];
    const DestInfo info(cupsCopyDestInfo(http_.get(), dest));
    if (info) {
        // Sizes in hundredths of a millimetre; a driver's sizes in points may
        // be a few hundredths off. Sizes beyond int are no printer's.
        const double w = std::nearbyint(widthTenths * 10), l = std::nearbyint(lengthTenths * 10);
        constexpr double kLargest = std::numeric_limits<int>::max();
        if (!(std::abs(w) <= kLargest && std::abs(l) <= kLargest))
            return CustomMediaName(widthTenths, lengthTenths);
        const int width = static_cast<int>(w);
        const int length = static_cast<int>(l);
        auto same = [&](const cups_size_t& size) {
            return size.media[0] && std::abs(double(size.width) - width) <= 5
                && std::abs(double(size.length) - length) <= 5;
        };
        // The page is drawn to its edges, so the borderless variant is the one.
        cups_size_t size{};
        if (cupsGetDestMediaBySize(http_.get(), dest, info.get(), width, length,
                                   CUPS_MEDIA_FLAGS_BORDERLESS, &size) && same(size))
            return QString::fromUtf8(size.media);
        // The lookup by size can settle on a near size; the list is exact.
        const int count = cupsGetDestMediaCount(http_.get(), dest, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i)
            if (cupsGetDestMediaByIndex(http_.get(), dest, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size)
                && same(size))
                return QString::fromUtf8(size.media);
    }
    return CustomMediaName(widthTenths, lengthTenths);
}

namespace {

volatile std::sig_atomic_t g_endSignal = 0;

bool EndSignalCame()
{
    return g_endSignal != 0;
}

// SIGTERM, SIGINT and SIGHUP while a job is open: the handler only records
// the signal; the job's writes and waits look at it.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
struct sigaction g_previous[kEndSignalCount];
bool g_watched[kEndSignalCount] = {};

extern "C" void RecordEndSignal(int signal)
{
    g_endSignal = signal;
}

void WatchEndSignals()
{
    g_endSignal = 0;
    struct sigaction action {};
    action.sa_handler = RecordEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kEndSignalCount; ++i) {
        sigaction(kEndSignals[i], nullptr, &g_previous[i]);
        // A signal the program was told to ignore (nohup) stays ignored.
        g_watched[i] = g_previous[i].sa_handler != SIG_IGN;
        if (g_watched[i])
            sigaction(kEndSignals[i], &action, nullptr);
    }
}

// Gives the signals their handling back and raises one that came meanwhile.
void UnwatchEndSignals()
{
    for (int i = 0; i < kEndSignalCount; ++i)
        if (g_watched[i])
            sigaction(kEndSignals[i], &g_previous[i], nullptr);
    const int signal = g_endSignal;
    g_endSignal = 0;
    if (signal)
        std::raise(signal);
}

QString Interrupted()
{
    return QStringLiteral("Printing was interrupted");
}

constexpr qsizetype kWriteChunk = 64 * 1024;

} // namespace

CupsJob::CupsJob(const CupsDestinations& printers, int index, const QString& title, int copies,
                 double widthTenths, double lengthTenths)
    : printers_(printers), index_(index), title_(title.toUtf8()), copies_(QByteArray::number(copies)),
      width_(widthTenths), length_(lengthTenths), patience_(std::make_unique<CupsPatience>())
{
    patience_->heedSignals = true;
    open(QIODevice::WriteOnly);
}

CupsJob::~CupsJob()
{
    Cancel();
    EndSignalWatch();
}

void CupsJob::Begin()
{
    if (Begun() || finished_)
        return;
    cups_dest_t* dest = &printers_.dests_[index_];
    // The job goes to the scheduler the system uses (CUPS_SERVER and the
    // client configuration), which holds every destination of the list.
    http_ = Connect();
    if (!http_)
        throw EPrinter(Unreachable().toStdString());
    BePatient(http_.get(), patience_.get());
    auto cupsError = [&] { return patience_->gaveUp ? NoAnswer() : LastCupsError(); };
    info_.reset(cupsCopyDestInfo(http_.get(), dest));
    if (!info_)
        throw EPrinter(cupsError().toStdString());

    media_ = printers_.MediaFor(index_, width_, length_).toUtf8();
    OptionsFreer options;
    options.count = cupsAddOption(CUPS_COPIES, copies_.constData(), options.count, &options.options);
    options.count = cupsAddOption(CUPS_MEDIA, media_.constData(), options.count, &options.options);

    watching_ = true;
    WatchEndSignals();
    int jobId = 0;
    const ipp_status_t created = cupsCreateDestJob(http_.get(), dest, info_.get(), &jobId, title_.constData(),
                                                   options.count, options.options);
    jobId_ = jobId;
    if (created > IPP_STATUS_OK_CONFLICTING || jobId <= 0) {
        Fail(cupsError());
        CancelAndThrow();
    }
    if (cupsStartDestDocument(http_.get(), dest, info_.get(), jobId_, title_.constData(), CUPS_FORMAT_PDF, 0, nullptr, 1)
        != HTTP_STATUS_CONTINUE)
        Fail(cupsError());
    buffer_.reserve(kWriteChunk + 4096);
    ThrowIfFailed();
}

qint64 CupsJob::writeData(const char* data, qint64 size)
{
    if (!failure_.isEmpty())
        return -1;
    if (g_endSignal) {
        Fail(Interrupted());
        return -1;
    }
    if (!Begun() || finished_) {
        Fail(QStringLiteral("The print job has not begun"));
        return -1;
    }
    buffer_.append(data, size);
    if (buffer_.size() >= kWriteChunk && !Flush())
        return -1;
    return size;
}

bool CupsJob::Flush()
{
    if (buffer_.isEmpty())
        return failure_.isEmpty();
    const http_status_t status = cupsWriteRequestData(http_.get(), buffer_.constData(), static_cast<size_t>(buffer_.size()));
    buffer_.resize(0);
    if (status == HTTP_STATUS_CONTINUE)
        return true;
    if (g_endSignal)
        Fail(Interrupted());
    else if (patience_->gaveUp)
        Fail(NoAnswer());
    else if (status == HTTP_STATUS_ERROR)  // the connection broke
        Fail(Unreachable());
    else
        Fail(LastCupsError());
    return false;
}

void CupsJob::Fail(const QString& message)
{
    if (failure_.isEmpty())
        failure_ = message;
    setErrorString(failure_);
}

void CupsJob::ThrowIfFailed()
{
    if (g_endSignal)
        Fail(Interrupted());
    if (!failure_.isEmpty())
        CancelAndThrow();
}

int CupsJob::Finish()
{
    ThrowIfFailed();
    if (!Begun() || finished_)
        throw EPrinter("The print job has not begun");
    if (!Flush())
        CancelAndThrow();
    const ipp_status_t status = cupsFinishDestDocument(http_.get(), &printers_.dests_[index_], info_.get());
    if (g_endSignal)
        Fail(Interrupted());
    // A connection dropped before the scheduler answered can leave the last
    // status at success: the document did not arrive whole.
    else if (patience_->gaveUp && status > IPP_STATUS_OK_CONFLICTING)
        Fail(NoAnswer());
    else if (ConnectionLost(http_.get()))
        Fail(Unreachable());
    else if (status > IPP_STATUS_OK_CONFLICTING)
        Fail(UnreachableOr(LastCupsError()));
    ThrowIfFailed();
    finished_ = true;
    http_.reset();
    EndSignalWatch();
    return jobId_;
}

void CupsJob::Cancel()
{
    if (!Begun() || finished_)
        return;
    finished_ = true;
    // The request under way is broken off; the cancel goes over a connection
    // of its own.
    http_.reset();
    const HttpConnection http = Connect();
    if (!http)
        return;
    CupsPatience patience;
    BePatient(http.get(), &patience);
    cupsCancelDestJob(http.get(), &printers_.dests_[index_], jobId_);
}

void CupsJob::CancelAndThrow()
{
    const std::string message = failure_.toStdString();
    Cancel();
    EndSignalWatch();
    throw EPrinter(message);
}

void CupsJob::EndSignalWatch()
{
    if (watching_) {
        watching_ = false;
        UnwatchEndSignals();
    }
}
