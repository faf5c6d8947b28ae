// Puts a global back as it was when the scope ends, also when an assertion
// ends the test early.
#pragma once

template <class T>
class Restore {
public:
    explicit Restore(T& variable) : variable_(variable), saved_(variable) {}
    ~Restore() { variable_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& variable_;
    T saved_;
};
