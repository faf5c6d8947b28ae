// The one paint routine that draws pages on any device: the printer's PDF,
// the preview window and the report widget. Printing and preview differ only
// in the painter's device and the map of positions.
#pragma once

#include "PageSet.h"

class QPainter;

// Maps tenths of a millimetre to device coordinates: (p - offset) * dpi / 254,
// rounded to the nearest whole number, halves to the even one, and clipped to
// +-kDeviceLimit: far beyond any page, and sums and differences of two such
// coordinates stay within int.
constexpr int kDeviceLimit = 1 << 28;

// A device coordinate or pixel count computed in double, clipped to
// +-kDeviceLimit (NaN gives 0).
int ClippedCoordinate(double value);

struct DeviceMap {
    DeviceMap() = default;
    // The same resolution across and down.
    explicit DeviceMap(double dpi) : dpiX(dpi), dpiY(dpi) {}
    double dpiX = 96;
    double dpiY = 96;
    double offsetX = 0;  // the device's unprintable margin, tenths of a mm
    double offsetY = 0;
    int X(double p) const;
    int Y(double p) const;
};

// Paints one page's items. The painter's device gives the font resolution;
// `map` gives positions.
void PaintPageItems(QPainter& painter, const PageSet& set, const PageItems& items, const DeviceMap& map);
