#include "Exceptions.h"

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
