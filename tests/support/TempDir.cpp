/*
 * Creates a uniquely named folder, fills it with files byte for byte and deletes the whole tree at
 * the end.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so path_ is taken from pattern only
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvelane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Takes a failed removal, which would otherwise throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TestPath TempDir::Write(const std::string& name, std::string_view bytes) const
{
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return TestPath(p);
}

std::string Utf16(std::u16string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        // U+00E4 splits into hi 00 and lo E4.
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}
