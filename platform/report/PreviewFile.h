// The preview window's own file format for "Save Report" and "Load Report".
//
// All numbers little-endian; doubles are IEEE 754 binary64; texts are a
// uint32 count of UTF-16 code units followed by those units.
//
//   magic        8 bytes   "KVREPORT"
//   version      uint32    1
//   paper        double    width, tenths of a millimetre (0 .. 1e6)
//                double    length, tenths of a millimetre (0 .. 1e6)
//   font count   uint32    (at most 65535)
//   each font    text      face name
//                int32     size in points (1 .. 4096)
//                uint32    style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
//                uint32    colour as ARGB
//   page count   uint32
//   each page    uint32    item count (at most 65535)
//     each item  uint8     kind: 0 white fill, 1 text
//                uint8     flags: 1 auto-size, 2 word wrap (text only)
//                uint16    font index (text only; below the font count)
//                double    left, top, width, height, tenths of a millimetre
//                          from the paper's corner (each within +-1e6)
//                text      the text (fills: empty)
//   end of file: nothing may follow the last page.
//
// Reading checks every count against the bytes that remain before it
// allocates, so a damaged or foreign file fails with a message and never
// takes more memory than its size warrants.
#pragma once

#include <QString>

class PageSet;

// Writes the pages; false with a message on failure (the file is then left
// as it was).
bool WritePreviewFile(const QString& fileName, const PageSet& pages, QString* error);

// Reads pages into `pages` (replaced only on success); false with a message
// when the file cannot be read, is not a saved report, or is damaged.
bool ReadPreviewFile(const QString& fileName, PageSet& pages, QString* error);
