// The exception hierarchy of the class library: every failure the system
// reports is an Exception carrying the exact text the user sees.
#pragma once

#include <exception>
#include <string>

#include "WideText.h"

// Base of all errors. The message is kept as wide text (what the message box
// shows) and as UTF-8 (what what() returns).
class Exception : public std::exception {
public:
    explicit Exception(WideString message);
    explicit Exception(const char* utf8Message);
    explicit Exception(const std::string& utf8Message);

    const WideString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    WideString message_;
    std::string utf8_;
};

// The silent abort: the application's exception handler shows nothing for it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

// A list or collection given an index it does not have.
class EListError : public Exception {
public:
    using Exception::Exception;
    // "List index out of bounds (%d)" with the index in decimal.
    static EListError IndexOutOfBounds(int index);
};

// Raises EAbort with an empty message.
[[noreturn]] void Abort();

// The application's exception handler, for code that runs on its own from
// the event loop (a deferred call) rather than inside a handler that the
// application calls. The application object sets it; call
// ApplicationHandleException inside a catch block. Without a handler the
// message goes to standard error.
using TExceptionHandler = void (*)();
void SetApplicationExceptionHandler(TExceptionHandler handler);
void ApplicationHandleException();
