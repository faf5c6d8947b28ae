// The system's printers through libcups: the list of destinations in the
// order cupsGetDests2 gives them, and the submission of a PDF as one job.
#pragma once

#include <memory>

#include <QIODevice>
#include <QString>

struct cups_dest_s;
struct _cups_dinfo_s;
struct _http_s;
struct CupsPatience;

// Owners of libcups handles: a connection closes, a destination's
// information is freed.
struct HttpCloser {
    void operator()(_http_s* http) const;
};
using HttpConnection = std::unique_ptr<_http_s, HttpCloser>;
struct DestInfoFreer {
    void operator()(_cups_dinfo_s* info) const;
};
using DestInfo = std::unique_ptr<_cups_dinfo_s, DestInfoFreer>;

class CupsDestinations {
public:
    // Asks the scheduler for its destinations; none when it cannot be reached
    // (Error() then says so).
    CupsDestinations();
    ~CupsDestinations();
    CupsDestinations(const CupsDestinations&) = delete;
    CupsDestinations& operator=(const CupsDestinations&) = delete;

    int Count() const { return count_; }
    // Position of the system's default destination, -1 when there is none.
    int DefaultIndex() const;
    // "name" or "name/instance".
    QString Name(int index) const;
    int IndexOf(const QString& name) const;
    // Why the scheduler could not be asked; empty when it answered.
    QString Error() const { return error_; }

    // The media name for a page of width x length tenths of a millimetre:
    // the printer's own name for that size when it has one, otherwise
    // "Custom.WxHmm".
    QString MediaFor(int index, double widthTenths, double lengthTenths) const;

private:
    friend class CupsJob;
    int count_ = 0;
    cups_dest_s* dests_ = nullptr;
    QString error_;
    // The connection to the scheduler; a scheduler that stays silent for
    // kSilenceSeconds fails the request instead of hanging the program. The
    // connection goes first, before what its waits look at.
    std::unique_ptr<CupsPatience> patience_;
    HttpConnection http_;
};

// One print job on a destination, with exactly these options: media,
// copies, the title as job name. Its PDF goes to the scheduler as it is
// written to this device, so no print file exists. A job begun and not
// finished is cancelled when the object goes, so no printer gets a document
// that is not whole.
//
// From Begin until the job is finished or cancelled, SIGTERM, SIGINT and
// SIGHUP are only recorded: the next write fails, the job is cancelled, and
// the signal is raised again with the handling it had before.
class CupsJob final : public QIODevice {
public:
    CupsJob(const CupsDestinations& printers, int index, const QString& title, int copies,
            double widthTenths, double lengthTenths);
    ~CupsJob() override;

    // Creates the job and starts its document. Throws EPrinter with CUPS's
    // message when CUPS refuses.
    void Begin();
    bool Begun() const { return jobId_ > 0; }
    // Throws EPrinter (and cancels the job) once a write has failed.
    void ThrowIfFailed();
    // Sends the rest and ends the document: the job is then whole in the
    // queue. Throws EPrinter (and cancels the job) on any failure. Returns
    // the job id.
    int Finish();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool Flush();
    void Fail(const QString& message);
    [[noreturn]] void CancelAndThrow();
    void Cancel();
    void EndSignalWatch();

    const CupsDestinations& printers_;
    int index_;
    QByteArray title_;
    QByteArray copies_;
    QByteArray media_;
    double width_, length_;
    std::unique_ptr<CupsPatience> patience_;
    HttpConnection http_;
    DestInfo info_;
    int jobId_ = 0;
    bool finished_ = false;
    bool watching_ = false;
    QString failure_;
    QByteArray buffer_;
};

// How long the scheduler may stay silent within one request.
constexpr int kSilenceSeconds = 10;

// "Custom.WxHmm" with the measures in millimetres, to the tenth.
QString CustomMediaName(double widthTenths, double lengthTenths);
