// The printing failure, a leaf header: the report, the CUPS submission and
// the output run throw it.
#pragma once

#include "Exceptions.h"

// A printing failure, with the printing system's own message.
class EPrinter : public Exception {
public:
    using Exception::Exception;
};
