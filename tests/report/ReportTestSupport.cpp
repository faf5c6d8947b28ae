/*
 * Fixes EPrinter as the error type for EXPECT_FAILS_WITH, behind a plain function.
 */
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include "FailsWith.h"
#include "QuickRpt.h"

void ExpectPrinterError(const std::function<void()>& action, const char* message)
{
    EXPECT_FAILS_WITH(EPrinter, message, action());
}
