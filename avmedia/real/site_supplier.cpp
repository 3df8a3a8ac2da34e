/*
 * Makes and drops the windowless sites that the player core asks for. SitesNeeded creates a site,
 * names it from the request's properties and offers it to the site manager; only an accepted site
 * is listed under its request, where SitesNotNeeded finds it again.
 */
#include "real/site_supplier.h"

#include <algorithm>
#include <string>

#include "real/windowless_site.h"

RealSiteSupplier::RealSiteSupplier(RealUnknown* player, RealStreamRecord* record)
    : RealObject(kRealSiteSupplierGuid), player_(player), record_(record) {
  site_manager_ = RealAsk<RealSiteManagerApi>(player_, kRealSiteManagerGuid);
  class_factory_ = RealAsk<RealClassFactoryApi>(player_, kRealClassFactoryGuid);
  // The supplier keeps the player alive until its destructor.
  player_->AddRef();
}

RealSiteSupplier::~RealSiteSupplier() {
  for (auto& [request, site] : sites_) site->Release();
  if (last_site_) static_cast<RealSiteApi*>(last_site_)->Release();
  if (site_manager_) site_manager_->Release();
  if (class_factory_) class_factory_->Release();
  player_->Release();
}

int32_t RealSiteSupplier::SitesNeeded(uint32_t request, RealPropertySetApi* properties) {
  if (!properties) return kRealInvalidArgument;
  auto* site = new RealWindowlessSite(player_, record_);
  // This reference belongs to last_site_; the one taken after AddSite belongs to sites_. A refused
  // site therefore lives on only through last_site_.
  site->AddRef();
  if (last_site_) static_cast<RealSiteApi*>(last_site_)->Release();
  last_site_ = site;
  std::string value;
  if (properties->GetPropertyText("playto", &value) == kRealOk)
    site->SetPropertyText("channel", value.c_str());
  else if (properties->GetPropertyText("name", &value) == kRealOk)
    site->SetPropertyText("LayoutGroup", value.c_str());
  RealSiteApi* face = site;
  int32_t rc = site_manager_ ? site_manager_->AddSite(face) : kRealUnexpected;
  if (rc == kRealOk) {
    face->AddRef();
    sites_.emplace_back(request, face);
  }
  return rc;
}

int32_t RealSiteSupplier::SitesNotNeeded(uint32_t request) {
  auto found = std::find_if(sites_.begin(), sites_.end(), [request](const auto& row) { return row.first == request; });
  if (found == sites_.end()) return kRealInvalidArgument;
  // Copied out because erase destroys the row; the list's reference is dropped last.
  RealUnknown* site = found->second;
  if (site_manager_) site_manager_->RemoveSite(site);
  if (last_site_) static_cast<RealSiteApi*>(last_site_)->Release();
  last_site_ = nullptr;
  sites_.erase(found);
  site->Release();
  return kRealOk;
}
