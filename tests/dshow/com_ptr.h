// Test helpers: a released-at-scope-end interface pointer and a fixture that
// fails a test which leaves module objects alive.
#pragma once

#include <gtest/gtest.h>

#include "dshow/unknown.h"

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T *pointer) : pointer(pointer) {}
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr &) = delete;
  ComPtr &operator=(const ComPtr &) = delete;

  T *Get() const { return pointer; }
  T *operator->() const { return pointer; }
  // For out-parameters: releases what is held first.
  T **Out() {
    Reset();
    return &pointer;
  }
  void **OutVoid() { return reinterpret_cast<void **>(Out()); }
  void Reset() {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
  }

 private:
  T *pointer = nullptr;
};

// Made with one reference, released at scope end.
template <typename T, typename... Args>
T *MakeObject(Args &&...args) {
  T *object = new T(static_cast<Args &&>(args)...);
  object->AddRef();
  return object;
}

class ObjectCountTest : public ::testing::Test {
 protected:
  void SetUp() override { objectsBefore = CUnknown::ObjectsActive(); }
  void TearDown() override {
    EXPECT_EQ(CUnknown::ObjectsActive(), objectsBefore) << "module objects left alive";
  }

 private:
  LONG objectsBefore = 0;
};
