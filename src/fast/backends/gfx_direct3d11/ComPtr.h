#pragma once

#include <cstddef>
#include <utility>

namespace Fast {

// One counted reference to a COM object, released when the holder goes or
// takes another; copies add a reference. The Direct3D renderer holds every
// device object through one.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : mObject(other.mObject) { AddRef(); }
    ComPtr(ComPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& other) {
        if (mObject != other.mObject) {
            ComPtr(other).Swap(*this);
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    T* Get() const { return mObject; }
    T* operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    // The slot a creation call fills; what was held is released first.
    T** ReleaseAndGetAddressOf() {
        Reset();
        return &mObject;
    }
    T** GetAddressOf() { return &mObject; }
    T* const* GetAddressOf() const { return &mObject; }
    void Reset() {
        if (mObject != nullptr) {
            T* object = mObject;
            mObject = nullptr;
            object->Release();
        }
    }
    void Swap(ComPtr& other) noexcept { std::swap(mObject, other.mObject); }
    bool operator==(const ComPtr& other) const { return mObject == other.mObject; }

private:
    void AddRef() {
        if (mObject != nullptr) {
            mObject->AddRef();
        }
    }

    T* mObject = nullptr;
};

} // namespace Fast
