#pragma once

#include <glib-object.h>

#include <utility>

// Owns one reference to a libgsf object (an input, a compound file, one of
// its storages or streams): drops it on destruction. Adopts the reference
// the library's constructors and child lookups hand over.
template <typename T>
class GsfRef {
public:
    GsfRef() = default;
    explicit GsfRef(T* adopted) : FObject(adopted) {}
    GsfRef(GsfRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    GsfRef& operator=(GsfRef&& other) noexcept {
        if (this != &other) {
            reset();
            FObject = std::exchange(other.FObject, nullptr);
        }
        return *this;
    }
    GsfRef(const GsfRef&) = delete;
    GsfRef& operator=(const GsfRef&) = delete;
    ~GsfRef() { reset(); }

    T* get() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

private:
    void reset() {
        if (FObject) g_object_unref(std::exchange(FObject, nullptr));
    }

    T* FObject = nullptr;
};
