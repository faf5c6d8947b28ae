/*
 * Builds each exception's text as wide text and as UTF-8 at construction, so what() returns a
 * stored string. An exception in flight goes to one handler kept in a file-level pointer, or to
 * standard error while that pointer is null.
 */
#include "Exceptions.h"

#include <cstdio>
#include <utility>

Exception::Exception(WideString message)
    : message_(std::move(message)), utf8_(WideToAnsi(message_)) {}

Exception::Exception(const char* utf8Message)
    : Exception(std::string(utf8Message)) {}

Exception::Exception(const std::string& utf8Message)
    : message_(AnsiToWide(utf8Message)), utf8_(utf8Message) {}

EListError EListError::IndexOutOfBounds(int index)
{
    return EListError("List index out of bounds (" + IntToStr(index) + ")");
}

void Abort()
{
    throw EAbort(WideString());
}

namespace {

TExceptionHandler applicationHandler = nullptr;

} // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler)
{
    applicationHandler = handler;
}

void ApplicationHandleException()
{
    if (applicationHandler) {
        applicationHandler();
        return;
    }
    try {
        // Rethrows the exception being handled so the catches below can sort it by type.
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}
