// Reference-counted interfaces: identifiers, the IInterface base, the counted
// reference IntfPtr and the interface casts.
//
// An interface is a struct of pure virtual operations that derives virtually
// from IInterface (or from another interface) and carries its identifier as a
// static member IID. An object answers QueryInterface for the identifiers of
// the interfaces it implements and hands out a new counted reference. Objects
// count through TInterfacedObject; only the document layer's node objects
// count for themselves, to pass counts on to their document.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Exceptions.h"

// A 128-bit interface identifier, written as "{8-4-4-4-12}" in hex.
struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

namespace guid_detail {
constexpr unsigned HexDigit(char c)
{
    return c >= '0' && c <= '9' ? unsigned(c - '0')
         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
         : throw "not a hex digit";
}
constexpr uint32_t Hex(const char* s, int digits)
{
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
} // namespace guid_detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
consteval TGUID MakeGUID(const char (&s)[39])
{
    using guid_detail::Hex;
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "malformed GUID";
    TGUID g;
    g.D1 = Hex(s + 1, 8);
    g.D2 = static_cast<uint16_t>(Hex(s + 10, 4));
    g.D3 = static_cast<uint16_t>(Hex(s + 15, 4));
    g.D4[0] = static_cast<uint8_t>(Hex(s + 20, 2));
    g.D4[1] = static_cast<uint8_t>(Hex(s + 22, 2));
    for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(Hex(s + 25 + 2 * i, 2));
    return g;
}

// The base of every interface: ask for an interface by identifier, add a
// reference, release one.
struct IInterface {
    static constexpr TGUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");

    // Sets *obj to a new counted reference to the interface with identifier
    // iid and returns true, or sets *obj to nullptr and returns false.
    virtual bool QueryInterface(const TGUID& iid, void** obj) = 0;
    // Both return the count after the change.
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    ~IInterface() = default;
};

// The interface cast failure.
class EIntfCastError : public Exception {
public:
    using Exception::Exception;
    EIntfCastError() : Exception("Interface not supported") {}
};

// A counted reference to an interface T. Copying adds a reference, assigning
// releases the old one, destruction releases. Null is allowed.
template <class T>
class IntfPtr {
public:
    IntfPtr() noexcept = default;
    IntfPtr(std::nullptr_t) noexcept {}
    // Adds a reference to p.
    explicit IntfPtr(T* p) noexcept : p_(p) { if (p_) p_->_AddRef(); }
    IntfPtr(const IntfPtr& o) noexcept : IntfPtr(o.p_) {}
    IntfPtr(IntfPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    IntfPtr(const IntfPtr<U>& o) noexcept : IntfPtr(static_cast<T*>(o.get())) {}
    ~IntfPtr() { reset(); }

    IntfPtr& operator=(const IntfPtr& o) noexcept
    {
        IntfPtr tmp(o);
        swap(tmp);
        return *this;
    }
    IntfPtr& operator=(IntfPtr&& o) noexcept
    {
        IntfPtr tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    IntfPtr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // Takes over a reference that the caller already counted.
    static IntfPtr attach(T* p) noexcept
    {
        IntfPtr r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    // Releases the reference and returns the slot for an out-parameter.
    T** put() noexcept
    {
        reset();
        return &p_;
    }
    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr)) p->_Release();
    }
    void swap(IntfPtr& o) noexcept { std::swap(p_, o.p_); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    friend bool operator==(const IntfPtr& a, const IntfPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const IntfPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Asks src for T; null when src is null or does not offer T.
template <class T, class S>
IntfPtr<T> TryQuery(S* src)
{
    if (!src) return nullptr;
    void* obj = nullptr;
    if (!src->QueryInterface(T::IID, &obj)) return nullptr;
    return IntfPtr<T>::attach(static_cast<T*>(obj));
}
template <class T, class S>
IntfPtr<T> TryQuery(const IntfPtr<S>& src)
{
    return TryQuery<T>(src.get());
}

// Asks src for T; a null src gives null; an object that does not offer T
// raises EIntfCastError "Interface not supported".
template <class T, class S>
IntfPtr<T> IntfCast(S* src)
{
    if (!src) return nullptr;
    IntfPtr<T> r = TryQuery<T>(src);
    if (!r) throw EIntfCastError();
    return r;
}
template <class T, class S>
IntfPtr<T> IntfCast(const IntfPtr<S>& src)
{
    return IntfCast<T>(src.get());
}

namespace intf_detail {
template <class I, class Self>
bool QueryOne(Self* self, const TGUID& iid, void** obj)
{
    if (!(iid == I::IID)) return false;
    I* p = static_cast<I*>(self);
    p->_AddRef();
    *obj = p;
    return true;
}
} // namespace intf_detail

// The one shape of a query: clears the out-pointer, then hands out a new
// counted reference to the first of the interfaces Is... whose identifier is
// iid. False when there is none; a class then asks its base class, as in
//   return QueryOwn<IMine>(this, iid, obj) || Base::QueryInterface(iid, obj);
template <class... Is, class Self>
bool QueryOwn(Self* self, const TGUID& iid, void** obj)
{
    *obj = nullptr;
    return (intf_detail::QueryOne<Is>(self, iid, obj) || ...);
}

// Counting written once: an object of the interfaces Base..., with an atomic
// count, deleted with its last reference. It answers the query for Base...
// and IInterface; a class writes only what it adds (its operations, and a
// QueryInterface of its own only when it answers more).
template <class... Base>
class TInterfacedObject : public Base... {
public:
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;

    bool QueryInterface(const TGUID& iid, void** obj) override
    {
        return QueryOwn<Base..., IInterface>(this, iid, obj);
    }
    int32_t _AddRef() override { return ++count_; }
    int32_t _Release() override
    {
        const int32_t n = --count_;
        if (n == 0) delete this;
        return n;
    }
    int32_t RefCount() const noexcept { return count_.load(); }

protected:
    virtual ~TInterfacedObject() = default;

private:
    std::atomic<int32_t> count_{0};
};
