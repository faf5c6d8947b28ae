// Checks of the report layer's errors.
#pragma once

#include <functional>

// Expects `action` to throw EPrinter with exactly `message`.
void ExpectPrinterError(const std::function<void()>& action, const char* message);
