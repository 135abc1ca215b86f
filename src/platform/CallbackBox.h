#pragma once

// C++ callables as the callbacks of C code: a signal handler, a GIO call's completion, a main-loop
// source. Each callable goes into a box that the C side owns as the callback's user data and frees
// with its destroy function (a completion's box, after its one call), and runs through guardedCallback,
// so that no exception unwinds into C. Nothing is allocated by hand on the caller's side.

#include "platform/CallbackGuard.h"

#include <gio/gio.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace tavelmoor {

namespace callbackBox {

// The boxed body of a C callback whose arguments (its user data left out) and result are `Signature`,
// with what runs instead when the body throws: `onThrow`, with the same arguments or with none, gives
// the callback's result then and ends the work the callback owed.
template <typename Signature, typename Body, typename OnThrow>
class Box;

template <typename R, typename... Args, typename Body, typename OnThrow>
class Box<R(Args...), Body, OnThrow> {
public:
    Box(const char* callback, Body body, OnThrow onThrow)
        : callback_(callback), body_(std::move(body)), onThrow_(std::move(onThrow)) {}

    // The C function, for callbacks that run any number of times.
    static R call(Args... args, gpointer data) { return static_cast<Box*>(data)->run(args...); }
    // The C function, for a callback that runs once and frees its box afterwards.
    static R callOnce(Args... args, gpointer data) {
        const std::unique_ptr<Box> box(static_cast<Box*>(data));
        return box->run(args...);
    }
    static void destroy(gpointer data) { delete static_cast<Box*>(data); }
    static void destroyClosure(gpointer data, GClosure*) { destroy(data); }

private:
    R run(Args... args) {
        if constexpr (std::is_void_v<R>) {
            guardedCallback(callback_, [&] { body_(args...); }, [&] { thrown(args...); });
        } else {
            R result{};
            guardedCallback(callback_, [&] { result = body_(args...); }, [&] { result = thrown(args...); });
            return result;
        }
    }

    R thrown(Args... args) {
        if constexpr (std::is_invocable_v<OnThrow&, Args...>) {
            return onThrow_(args...);
        } else {
            return onThrow_();
        }
    }

    const char* callback_;
    Body body_;
    OnThrow onThrow_;
};

// The onThrow of a callback that owes nothing beyond its body (void callbacks only).
struct NothingOwed {
    void operator()() const {}
};

} // namespace callbackBox

// Connects `body` to `signal` of `instance`: it is called with the signal's arguments as `Signature`
// names them (the user data left out) and gives the signal's result. The connection owns `body` and
// `onThrow` and frees them when it goes. `callback` names the handler in the log.
template <typename Signature, typename Body, typename OnThrow>
gulong connectGuarded(gpointer instance, const char* signal, const char* callback, Body body, OnThrow onThrow,
                      GConnectFlags flags = GConnectFlags{}) {
    using Boxed = callbackBox::Box<Signature, Body, OnThrow>;
    auto box = std::make_unique<Boxed>(callback, std::move(body), std::move(onThrow));
    const gulong handler = g_signal_connect_data(instance, signal, G_CALLBACK(&Boxed::call), box.get(),
                                                 &Boxed::destroyClosure, flags);
    if (handler != 0) {
        box.release();
    }
    return handler;
}

template <typename Signature, typename Body>
gulong connectGuarded(gpointer instance, const char* signal, const char* callback, Body body) {
    return connectGuarded<Signature>(instance, signal, callback, std::move(body), callbackBox::NothingOwed{});
}

// The completion of one GIO call: `body(source, result)`, and `onThrow` when it throws. Hand
// `callback()` and `release()` to the call, which runs the completion once and frees it after.
template <typename Body, typename OnThrow>
class GuardedAsyncReady {
    using Boxed = callbackBox::Box<void(GObject*, GAsyncResult*), Body, OnThrow>;

public:
    GuardedAsyncReady(const char* callback, Body body, OnThrow onThrow)
        : box_(std::make_unique<Boxed>(callback, std::move(body), std::move(onThrow))) {}

    static GAsyncReadyCallback callback() { return &Boxed::callOnce; }
    // The user data, given up to the call.
    gpointer release() { return box_.release(); }

private:
    std::unique_ptr<Boxed> box_;
};

// Sets `body` as the callback of `source` (it gives G_SOURCE_CONTINUE or G_SOURCE_REMOVE; `onThrow`
// gives it when the body throws); the source owns both and frees them with itself.
template <typename Body, typename OnThrow>
void setGuardedCallback(GSource* source, const char* callback, Body body, OnThrow onThrow) {
    using Boxed = callbackBox::Box<gboolean(), Body, OnThrow>;
    auto box = std::make_unique<Boxed>(callback, std::move(body), std::move(onThrow));
    g_source_set_callback(source, &Boxed::call, box.release(), &Boxed::destroy);
}

// Keeps `value` with `object` under `key` until the object goes or the key is set again.
template <typename T>
void attachToObject(gpointer object, const char* key, T value) {
    g_object_set_data_full(G_OBJECT(object), key, new T(std::move(value)),
                           [](gpointer data) { delete static_cast<T*>(data); });
}

// The value kept with `object` under `key` by attachToObject<T>, or null.
template <typename T>
T* attachedTo(gpointer object, const char* key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

} // namespace tavelmoor
