// The COM-style base of the objects the plug-in hands to the Real player
// core: interface identifiers, and a reference count that starts at 0 and
// destroys the object when Release brings it back to 0.
#pragma once

#include <atomic>
#include <cstdint>

struct RealGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const RealGuid&) const = default;
};

// {first-0901-11D1-8B06-00A024406D59}, the core's family of interfaces.
constexpr RealGuid RealCoreGuid(uint32_t first) {
  return {first, 0x0901, 0x11D1, {0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59}};
}
constexpr RealGuid kRealUnknownGuid = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr int32_t kRealOk = 0;
constexpr int32_t kRealNoInterface = static_cast<int32_t>(0x80004002);
constexpr int32_t kRealNotImplemented = static_cast<int32_t>(0x80004001);
constexpr int32_t kRealFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kRealUnexpected = static_cast<int32_t>(0x80040009);
constexpr int32_t kRealInvalidArgument = static_cast<int32_t>(0x80070057);

class RealUnknown {
 public:
  virtual int32_t QueryInterface(const RealGuid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~RealUnknown() = default;
};

// The object's Api interface with a reference, or null when it has none.
template <class Api>
Api* RealAsk(RealUnknown* object, const RealGuid& iid) {
  void* out = nullptr;
  return object->QueryInterface(iid, &out) == kRealOk ? static_cast<Api*>(out) : nullptr;
}

// A client object answering IUnknown and the one interface it stands for,
// the interface Api (whose methods the object implements).
template <class Api = RealUnknown>
class RealObject : public Api {
 public:
  explicit RealObject(const RealGuid& own) : own_(own) {}
  int32_t QueryInterface(const RealGuid& iid, void** out) override {
    if (iid == kRealUnknownGuid || iid == own_) {
      *out = static_cast<Api*>(this);
      AddRef();
      return kRealOk;
    }
    *out = nullptr;
    return kRealNoInterface;
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  RealGuid own_;
  std::atomic<uint32_t> count_{0};
};
