// Checks of what an operation throws.
#pragma once

#include <optional>

#include <gtest/gtest.h>

// Runs action and returns the exception of class E (or one derived from it)
// that it threw, for further checks; a test failure and nothing when it
// returned. Another exception goes on to the test.
template <class E, class F>
std::optional<E> FailureOf(F&& action)
{
    try {
        action();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return std::nullopt;
}

// Expects the expression to throw E with exactly the given message.
#define EXPECT_FAILS_WITH(E, message, ...)                                    \
    do {                                                                      \
        SCOPED_TRACE("EXPECT_FAILS_WITH(" #E ", " #message ")");             \
        if (const auto e_ = FailureOf<E>([&] { (void)(__VA_ARGS__); })) {     \
            EXPECT_STREQ(e_->what(), message);                                \
        }                                                                     \
    } while (0)
