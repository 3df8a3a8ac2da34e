// What the client context offers the Real player core for sites: one
// windowless site per request, kept until the core no longer needs it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "real/real_core.h"
#include "real/real_stream.h"

class RealWindowlessSite;

class RealSiteSupplier : public RealObject<RealSiteSupplierApi> {
 public:
  // Asks the player for its site manager and class factory.
  RealSiteSupplier(RealUnknown* player, RealStreamRecord* record);

  // Makes a site for the request, named from its "playto" (as "channel")
  // or "name" (as "LayoutGroup") property, and adds it to the site manager.
  int32_t SitesNeeded(uint32_t request, RealPropertySetApi* properties) override;
  int32_t SitesNotNeeded(uint32_t request) override;
  int32_t BeginChangeLayout() override { return kRealOk; }
  int32_t DoneChangeLayout() override { return kRealOk; }

  size_t requests() const { return sites_.size(); }

 protected:
  ~RealSiteSupplier() override;

 private:
  RealWindowlessSite* last_site_ = nullptr;  // referenced
  RealSiteManagerApi* site_manager_ = nullptr;
  RealClassFactoryApi* class_factory_ = nullptr;
  RealUnknown* player_;
  std::vector<std::pair<uint32_t, RealUnknown*>> sites_;  // request, site face (referenced)
  RealStreamRecord* record_;
};
