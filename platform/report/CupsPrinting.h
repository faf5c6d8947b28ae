// The system's printers through libcups: the list of destinations in the
// order cupsGetDests2 gives them, and the submission of a PDF as one job.
#pragma once

#include <memory>

#include <QString>

struct cups_dest_s;
struct _http_s;
struct CupsPatience;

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

    // Sends a PDF file to the destination as one job with exactly these
    // options: media, copies, the title as job name. Throws EPrinter with
    // CUPS's message when CUPS refuses. Returns the job id.
    int SubmitPdf(int index, const QString& fileName, const QString& title,
                  int copies, double widthTenths, double lengthTenths) const;

private:
    int count_ = 0;
    cups_dest_s* dests_ = nullptr;
    QString error_;
    // The connection to the scheduler; a scheduler that stays silent for
    // kSilenceSeconds fails the request instead of hanging the program.
    _http_s* http_ = nullptr;
    std::unique_ptr<CupsPatience> patience_;
};

// How long the scheduler may stay silent within one request.
constexpr int kSilenceSeconds = 10;

// "Custom.WxHmm" with the measures in millimetres, to the tenth.
QString CustomMediaName(double widthTenths, double lengthTenths);
