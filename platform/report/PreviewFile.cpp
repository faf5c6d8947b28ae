/*
 * Stores a PageSet as one flat binary stream and loads it back. The stream holds the magic, a
 * version, the paper size, the fonts and then the pages, whose items name fonts by their position
 * in the font list. Writer builds the stream in memory before the target is opened; Reader walks
 * the loaded bytes with bounds checks, and the three Read steps must run in stream order because
 * they share its position. Loading fills a separate PageSet and swaps it in only after the last
 * check, so a failed load leaves the caller's pages as they were.
 */
#include "PreviewFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include "PageSet.h"

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'P', 'O', 'R', 'T'};
constexpr uint32_t kVersion = 1;
// In tenths of a millimetre, so 1e6 is 100 metres.
constexpr double kMeasureLimit = 1e6;

class Writer {
public:
    void U8(uint8_t v) { bytes_.append(static_cast<char>(v)); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // A count of UTF-16 units, then two bytes for each: "ab" takes 4 + 2 * 2 = 8 bytes, an empty
    // text 4.
    void Text(const QString& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        for (QChar c : s)
            U16(c.unicode());
    }
    void Raw(const void* p, size_t n)
    {
        // Little-endian host assumed (x86-64, arm64).
        bytes_.append(static_cast<const char*>(p), static_cast<qsizetype>(n));
    }
    const QByteArray& Bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Keeps only a pointer into the byte array, which must outlive the reader and stay unmodified.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data_(bytes.constData()), size_(bytes.size()) {}
    size_t Left() const { return size_ - pos_; }
    // All or nothing: when fewer than n bytes are left, neither the target nor the position
    // changes.
    bool Raw(void* p, size_t n)
    {
        if (Left() < n)
            return false;
        std::memcpy(p, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool U8(uint8_t& v) { return Raw(&v, 1); }
    bool U16(uint16_t& v) { return Raw(&v, 2); }
    bool U32(uint32_t& v) { return Raw(&v, 4); }
    bool I32(int32_t& v) { return Raw(&v, 4); }
    // Refuses NaN and infinities as well as values beyond the limit; negative values pass, so a
    // caller that can't take them checks for itself.
    bool Measure(double& v)
    {
        return Raw(&v, 8) && std::isfinite(v) && std::fabs(v) <= kMeasureLimit;
    }
    bool Text(QString& s)
    {
        uint32_t n = 0;
        // The count is checked before the resize, so a damaged one can't ask for a huge string.
        // Halving what is left avoids overflow in n * 2: with 7 bytes left, at most 3 units are
        // accepted. The U16 reads below therefore can't run short.
        if (!U32(n) || Left() / 2 < n)
            return false;
        s.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t u = 0;
            U16(u);
            s[i] = QChar(u);
        }
        return true;
    }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

const QString kDamaged = QStringLiteral("The saved report is damaged.");

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// message.
bool Fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// The magic, the version and the paper.
bool ReadHeader(Reader& r, PageSet& loaded, QString* error)
{
    char magic[8];
    if (!r.Raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return Fail(error, QStringLiteral("The file is not a saved report."));
    uint32_t version = 0;
    if (!r.U32(version))
        return Fail(error, kDamaged);
    if (version != kVersion)
        return Fail(error, QStringLiteral("The saved report has a format this program does not know."));
    if (!r.Measure(loaded.paperWidth) || !r.Measure(loaded.paperLength)
        || loaded.paperWidth < 0 || loaded.paperLength < 0)
        return Fail(error, kDamaged);
    return true;
}

bool ReadFonts(Reader& r, PageSet& loaded, QString* error)
{
    uint32_t fontCount = 0;
    // A font takes at least 16 bytes: an empty name's count and three 4-byte fields. With 100
    // bytes left, a count above 6 is refused before the loop starts.
    if (!r.U32(fontCount) || fontCount > 0xFFFF || r.Left() / 16 < fontCount)
        return Fail(error, kDamaged);
    for (uint32_t i = 0; i < fontCount; ++i) {
        PageFont f;
        int32_t size = 0;
        if (!r.Text(f.name) || !r.I32(size) || !r.U32(f.style) || !r.U32(f.color)
            || size < 1 || size > 4096 || f.style > 0xF)
            return Fail(error, kDamaged);
        f.size = size;
        // Fonts keep their file order, so the items' indices stay right.
        if (loaded.AddFont(f) != i)
            return Fail(error, kDamaged);
    }
    return true;
}

// The pages, whose texts name fonts already read.
bool ReadPages(Reader& r, PageSet& loaded, QString* error)
{
    const size_t fontCount = loaded.Fonts().size();
    uint32_t pageCount = 0;
    // Each page takes at least the 4 bytes of its item count.
    if (!r.U32(pageCount) || r.Left() / 4 < pageCount)
        return Fail(error, kDamaged);
    // Reused for every page; AddPage copies the items, so clearing it leaves finished pages alone.
    PageItems items;
    for (uint32_t p = 0; p < pageCount; ++p) {
        uint32_t itemCount = 0;
        // An item takes at least 40 bytes.
        if (!r.U32(itemCount) || itemCount > 0xFFFF || r.Left() / 40 < itemCount)
            return Fail(error, kDamaged);
        items.clear();
        for (uint32_t i = 0; i < itemCount; ++i) {
            PageItem item;
            uint8_t kind = 0, flags = 0;
            uint16_t font = 0;
            if (!r.U8(kind) || !r.U8(flags) || !r.U16(font) || !r.Measure(item.left) || !r.Measure(item.top)
                || !r.Measure(item.width) || !r.Measure(item.height) || !r.Text(item.text))
                return Fail(error, kDamaged);
            // 3 is AutoSize and WordWrap together.
            if (kind > PageItem::Text || flags > 3)
                return Fail(error, kDamaged);
            // PageSet::QtFont indexes its vector unchecked, so the range is settled here;
            // ReadFonts must have run before.
            if (kind == PageItem::Text && font >= fontCount)
                return Fail(error, kDamaged);
            if (kind == PageItem::Fill && (flags != 0 || font != 0 || !item.text.isEmpty()))
                return Fail(error, kDamaged);
            item.kind = kind;
            item.flags = flags;
            item.font = font;
            items.push_back(std::move(item));
        }
        loaded.AddPage(items);
    }
    return true;
}

} // namespace

bool WritePreviewFile(const QString& fileName, const PageSet& pages, QString* error)
{
    Writer w;
    w.Raw(kMagic, sizeof kMagic);
    w.U32(kVersion);
    w.F64(pages.paperWidth);
    w.F64(pages.paperLength);
    w.U32(static_cast<uint32_t>(pages.Fonts().size()));
    for (const PageFont& f : pages.Fonts()) {
        w.Text(f.name);
        w.I32(f.size);
        w.U32(f.style);
        w.U32(f.color);
    }
    w.U32(static_cast<uint32_t>(pages.PageCount()));
    for (int p = 0; p < pages.PageCount(); ++p) {
        const PageItems& items = pages.Page(p);
        w.U32(static_cast<uint32_t>(items.size()));
        for (const PageItem& item : items) {
            w.U8(item.kind);
            // A fill's flags, font and text are written as zero and empty whatever the item holds,
            // because ReadPages refuses a fill with anything else.
            w.U8(item.kind == PageItem::Text ? item.flags : 0);
            w.U16(item.kind == PageItem::Text ? item.font : 0);
            w.F64(item.left);
            w.F64(item.top);
            w.F64(item.width);
            w.F64(item.height);
            w.Text(item.kind == PageItem::Text ? item.text : QString());
        }
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the previous file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, file.errorString());
    if (file.write(w.Bytes()) != w.Bytes().size() || !file.commit())
        return Fail(error, file.errorString());
    return true;
}

bool ReadPreviewFile(const QString& fileName, PageSet& pages, QString* error)
{
    // Only a regular file: opening a named pipe would wait for a writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st{};
    // The check is made on the open descriptor, not the name, so it concerns the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(error, QStringLiteral("The file is not a saved report."));
    }
    QFile file;
    // Once this open succeeds, the QFile owns the descriptor and closes it on every later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(error, file.errorString());
    }
    // The magic is read first, so that a device without end (/dev/zero) is
    // turned away before the rest is read.
    QByteArray bytes = file.read(sizeof kMagic);
    if (bytes.size() == sizeof kMagic && std::memcmp(bytes.constData(), kMagic, sizeof kMagic) == 0)
        bytes += file.readAll();
    // readAll has no failure result of its own; without this check a read error would look like a
    // damaged report.
    if (file.error() != QFileDevice::NoError)
        return Fail(error, file.errorString());

    Reader r(bytes);
    PageSet loaded;
    if (!ReadHeader(r, loaded, error) || !ReadFonts(r, loaded, error) || !ReadPages(r, loaded, error))
        return false;
    // Bytes after the last page mean the counts don't match the content.
    if (r.Left() != 0)
        return Fail(error, kDamaged);
    pages.Swap(loaded);
    return true;
}
