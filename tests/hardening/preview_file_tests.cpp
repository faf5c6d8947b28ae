// "Load Report" given what is no saved report file: it refuses at once with
// a message, without waiting on a named pipe or reading a device.
#include <filesystem>
#include <string>

#include <QGuiApplication>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PreviewFile.h"
#include "PaintPage.h"
#include "TempDir.h"

namespace fs = std::filesystem;

TEST(LoadReport, RefusesWhatIsNoRegularFile)
{
    const TempDir temp;
    const fs::path& dir = temp.Path();
    ASSERT_EQ(::mkfifo((dir / "pipe.kvr").c_str(), 0644), 0);
    for (const fs::path& path : {dir / "pipe.kvr", fs::path("/dev/zero"), dir, dir / "missing.kvr"}) {
        PageSet pages;
        QString error;
        EXPECT_FALSE(ReadPreviewFile(QString::fromStdString(path.string()), pages, &error)) << path;
        EXPECT_FALSE(error.isEmpty()) << path;
        EXPECT_EQ(pages.PageCount(), 0);
    }
}
