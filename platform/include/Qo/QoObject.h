/* Holds one platform handle: copies share it, destruction releases it. */
#ifndef QO_OBJECT_H
#define QO_OBJECT_H

#include <kApi/kObject.h>
#include <Qo/QoException.h>
#include <utility>

namespace Qo
{
template <typename T = void*>
class Object
{
public:
    Object() = default;
    /* Takes over the caller's reference. */
    explicit Object(T handle) : _handle(handle) {}
    /* A share that fails throws its status and leaves this wrapper owning nothing. */
    Object(const Object& other) : _handle(ShareOrThrow(other._handle)) {}
    Object(Object&& other) noexcept : _handle(other._handle) { other._handle = nullptr; }
    ~Object() { Reset(); }

    Object& operator=(const Object& other)
    {
        if (this != &other)
        {
            T shared = ShareOrThrow(other._handle);   // throws before this one lets go of its own
            Reset();
            _handle = shared;
        }
        return *this;
    }
    Object& operator=(Object&& other) noexcept
    {
        if (this != &other) { Reset(); _handle = other._handle; other._handle = nullptr; }
        return *this;
    }

    /* Holds `handle` with a reference of its own. */
    static Object Share(T handle) { return Object(ShareOrThrow(handle)); }

    T Get() const { return _handle; }
    operator T() const { return _handle; }
    bool IsNull() const { return _handle == nullptr; }
    explicit operator bool() const { return _handle != nullptr; }

    /* The slot itself, for constructing an object straight into the wrapper; the old handle is released first. */
    T* Ref() { Reset(); return &_handle; }
    T* Address() { return &_handle; }

    /* Gives up the handle without releasing it. */
    T Detach() { T h = _handle; _handle = nullptr; return h; }

    void Reset() { if (_handle) { T h = _handle; _handle = nullptr; xkObject_DestroyImpl(h, kTRUE); } }

private:
    static T ShareOrThrow(T handle)
    {
        if (handle)
        {
            kStatus status = kObject_Share(handle);
            if (status != kOK) throw Exception(__LINE__, __FILE__, status, "kObject_Share");
        }
        return handle;
    }

    T _handle = nullptr;
};
}

#endif
