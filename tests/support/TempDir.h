// A temporary folder for test files, removed with its content at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "WideText.h"

// A path in the forms the layers take it: a file system path, 8-bit text
// (the command line, the file dialog) or wide text (the XML layer).
class TestPath {
public:
    explicit TestPath(std::filesystem::path path) : path_(std::move(path)) {}
    operator const std::filesystem::path&() const { return path_; }
    operator std::string() const { return path_.string(); }
    operator WideString() const { return AnsiToWide(path_.string()); }
    std::string String() const { return path_.string(); }
    WideString Wide() const { return AnsiToWide(path_.string()); }

private:
    std::filesystem::path path_;
};

class TempDir {
public:
    // A new, empty folder under the system's temporary folder.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes bytes into the file `name` and returns its path.
    TestPath Write(const std::string& name, std::string_view bytes) const;
    // The path of `name` in the folder, whether it exists or not.
    TestPath PathOf(const std::string& name) const { return TestPath(path_ / name); }

private:
    std::filesystem::path path_;
};

// UTF-16 bytes of ASCII/Latin-1 text, little or big endian, with a byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian);
