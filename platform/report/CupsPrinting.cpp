#include "CupsPrinting.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <QFile>

#include <cups/cups.h>

#include "QuickRpt.h"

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
};

namespace {

int StillWaiting(http_t*, void* data)
{
    auto* p = static_cast<CupsPatience*>(data);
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

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct DestInfoFreer {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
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

QString CustomMediaName(double widthTenths, double lengthTenths)
{
    return QStringLiteral("Custom.%1x%2mm").arg(MillimetreText(widthTenths), MillimetreText(lengthTenths));
}

CupsDestinations::CupsDestinations() : patience_(std::make_unique<CupsPatience>())
{
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kSilenceSeconds * 1000, nullptr);
    if (!http_) {
        error_ = Unreachable();
        return;
    }
    BePatient(http_, patience_.get());
    cups_dest_t* dests = nullptr;
    count_ = cupsGetDests2(http_, &dests);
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
    if (http_)
        httpClose(http_);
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
    std::unique_ptr<cups_dinfo_t, DestInfoFreer> info(cupsCopyDestInfo(http_, dest));
    if (info) {
        // Sizes in hundredths of a millimetre; a driver's sizes in points may
        // be a few hundredths off.
        const int width = static_cast<int>(std::lround(widthTenths * 10));
        const int length = static_cast<int>(std::lround(lengthTenths * 10));
        auto same = [&](const cups_size_t& size) {
            return size.media[0] && std::abs(size.width - width) <= 5 && std::abs(size.length - length) <= 5;
        };
        // The page is drawn to its edges, so the borderless variant is the one.
        cups_size_t size{};
        if (cupsGetDestMediaBySize(http_, dest, info.get(), width, length,
                                   CUPS_MEDIA_FLAGS_BORDERLESS, &size) && same(size))
            return QString::fromUtf8(size.media);
        // The lookup by size can settle on a near size; the list is exact.
        const int count = cupsGetDestMediaCount(http_, dest, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i)
            if (cupsGetDestMediaByIndex(http_, dest, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size)
                && same(size))
                return QString::fromUtf8(size.media);
    }
    return CustomMediaName(widthTenths, lengthTenths);
}

int CupsDestinations::SubmitPdf(int index, const QString& fileName, const QString& title,
                                int copies, double widthTenths, double lengthTenths) const
{
    cups_dest_t* dest = &dests_[index];
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPrinter(file.errorString().toStdString());

    // The job goes to the scheduler the system uses (CUPS_SERVER and the
    // client configuration), which holds every destination of the list.
    std::unique_ptr<http_t, HttpCloser> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                     kSilenceSeconds * 1000, nullptr));
    if (!http)
        throw EPrinter(Unreachable().toStdString());
    CupsPatience patience;
    BePatient(http.get(), &patience);
    auto cupsError = [&] {
        if (patience.gaveUp)
            return NoAnswer();
        return ConnectionLost(http.get()) ? Unreachable() : LastCupsError();
    };
    std::unique_ptr<cups_dinfo_t, DestInfoFreer> info(cupsCopyDestInfo(http.get(), dest));
    if (!info)
        throw EPrinter(cupsError().toStdString());

    OptionsFreer options;
    const QByteArray media = MediaFor(index, widthTenths, lengthTenths).toUtf8();
    const QByteArray copiesText = QByteArray::number(copies);
    options.count = cupsAddOption(CUPS_COPIES, copiesText.constData(), options.count, &options.options);
    options.count = cupsAddOption(CUPS_MEDIA, media.constData(), options.count, &options.options);

    const QByteArray jobTitle = title.toUtf8();
    int jobId = 0;
    if (cupsCreateDestJob(http.get(), dest, info.get(), &jobId, jobTitle.constData(),
                          options.count, options.options) > IPP_STATUS_OK_CONFLICTING || jobId <= 0)
        throw EPrinter(cupsError().toStdString());

    auto fail = [&](const QString& message) {
        cupsCancelDestJob(http.get(), dest, jobId);
        throw EPrinter(message.toStdString());
    };
    if (cupsStartDestDocument(http.get(), dest, info.get(), jobId, jobTitle.constData(), CUPS_FORMAT_PDF,
                              0, nullptr, 1) != HTTP_STATUS_CONTINUE)
        fail(cupsError());
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            cupsFinishDestDocument(http.get(), dest, info.get());
            fail(file.errorString());
        }
        if (n == 0)
            break;
        if (cupsWriteRequestData(http.get(), buffer.constData(), static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
            cupsFinishDestDocument(http.get(), dest, info.get());
            fail(cupsError());
        }
    }
    // A connection dropped before the scheduler answered can leave the last
    // status at success: the document did not arrive whole.
    if (cupsFinishDestDocument(http.get(), dest, info.get()) > IPP_STATUS_OK_CONFLICTING
        || ConnectionLost(http.get()))
        fail(cupsError());
    return jobId;
}
