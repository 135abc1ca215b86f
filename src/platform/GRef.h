#pragma once

// Owning handles for GLib values, for every layer that speaks GLib: one GRef for each reference-counted
// kind (GObjects, GBytes, GUri, boxed types such as WebKit's script message reply), where a handle holds
// one reference and copies take one of their own, whether the reference is shared or not; unique owners
// only for values that are not counted (text, errors, sources). No reference is ever paired by hand.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tavelmoor {

template <typename T, T* (*Ref)(T*), void (*Unref)(T*)>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) {}

    // Takes over a reference that the caller owns (a "transfer full" result).
    static GRef adopt(T* pointer) {
        GRef handle;
        handle.pointer_ = pointer;
        return handle;
    }
    // Takes a new reference to an object that someone else owns (a "transfer none" result).
    static GRef retain(T* pointer) { return adopt(pointer != nullptr ? Ref(pointer) : nullptr); }

    GRef(const GRef& other) : pointer_(other.pointer_ != nullptr ? Ref(other.pointer_) : nullptr) {}
    GRef(GRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~GRef() {
        if (pointer_ != nullptr) {
            Unref(pointer_);
        }
    }

    T* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    void reset() { GRef().swap(*this); }
    void swap(GRef& other) noexcept { std::swap(pointer_, other.pointer_); }

private:
    T* pointer_ = nullptr;
};

namespace gref {

template <typename T>
T* refObject(T* object) {
    return static_cast<T*>(g_object_ref(object));
}

template <typename T>
void unrefObject(T* object) {
    g_object_unref(object);
}

} // namespace gref

template <typename T>
using GObjectRef = GRef<T, gref::refObject<T>, gref::unrefObject<T>>;

using GUriRef = GRef<GUri, g_uri_ref, g_uri_unref>;
using GBytesRef = GRef<GBytes, g_bytes_ref, g_bytes_unref>;

// Text that GLib hands over and that must be freed with g_free.
struct GFreeDeleter {
    void operator()(void* pointer) const { g_free(pointer); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// A GError that a call filled in.
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// A source attached to a main context: taken off the context and released with its owner.
struct GSourceDeleter {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;

} // namespace tavelmoor
