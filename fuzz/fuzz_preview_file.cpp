// Fuzz target: the preview window's "Load Report" reader, then the paint of
// what it read, as the preview window paints a loaded page.
#include <cstdint>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "FuzzInput.h"
#include "PreviewFile.h"
#include "PaintPage.h"

namespace {

FuzzInputFile& Input()
{
    static FuzzInputFile file(".kvr");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = Input().Write(data, size);
    PageSet pages;
    QString error;
    if (!ReadPreviewFile(QString::fromStdString(path), pages, &error)) {
        if (error.isEmpty()) __builtin_trap();  // a failure must say why
        return 0;
    }
    // A small image at a low resolution, as a zoomed-out preview page.
    QImage image(64, 64, QImage::Format_RGB32);
    DeviceMap map;
    map.dpiX = map.dpiY = 8;
    for (int p = 0; p < pages.PageCount() && p < 4; ++p) {
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintPageItems(painter, pages, pages.Page(p), map);
    }
    return 0;
}
