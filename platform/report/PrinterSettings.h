// The report's printer settings and the page orientation, a leaf header: the
// report keeps them, the preview window's printer setup shows and changes them.
#pragma once

#include <cstdint>

enum class TQRBin {
    First, Upper, Lower, Middle, Manual, Envelope, EnvManual, Auto, Tractor,
    SmallFormat, LargeFormat, LargeCapacity, Cassette, Last
};

enum TPrinterOrientation { poPortrait, poLandscape };

// Printer settings. Plain stores: nothing is checked until an output run.
class TQuickRepPrinterSettings {
public:
    int32_t PrinterIndex() const { return printerIndex_; }  // -1: the default printer
    void SetPrinterIndex(int32_t index) { printerIndex_ = index; }
    int32_t Copies() const { return copies_; }
    void SetCopies(int32_t copies) { copies_ = copies; }
    bool Duplex() const { return duplex_; }  // never passed to the printer
    void SetDuplex(bool duplex) { duplex_ = duplex; }
    int32_t FirstPage() const { return firstPage_; }  // 0: from the first
    void SetFirstPage(int32_t page) { firstPage_ = page; }
    int32_t LastPage() const { return lastPage_; }    // 0: to the last
    void SetLastPage(int32_t page) { lastPage_ = page; }
    TQRBin OutputBin() const { return outputBin_; }
    void SetOutputBin(TQRBin bin) { outputBin_ = bin; }

private:
    int32_t printerIndex_ = -1;
    int32_t copies_ = 1;
    bool duplex_ = false;
    int32_t firstPage_ = 0;
    int32_t lastPage_ = 0;
    TQRBin outputBin_ = TQRBin::Auto;
};
