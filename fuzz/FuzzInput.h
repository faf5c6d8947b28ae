// Hands a fuzz input to a reader that takes a file name: the bytes go to one
// file in a private temporary folder, rewritten for every input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* suffix)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvelane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = pattern;
        path_ = dir_ + "/input" + suffix;
    }
    ~FuzzInputFile()
    {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }

    const std::string& Write(const uint8_t* data, size_t size)
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        return path_;
    }

private:
    std::string dir_;
    std::string path_;
};
