/*
 * Links one renderer, the site's user, to a stream's video surface and keeps the site's position,
 * size and visibility. Painting takes two steps: a damage call sets a flag, and ForceRedraw, if
 * the flag is set, sends the user a paint event and then, if that went unhandled, a surface update
 * carrying the surface. The active watcher can refuse a move or resize beforehand, while passive
 * watchers are told afterwards. The user, the watchers, the parent and the player are referenced
 * while held, so attach and detach calls have to pair up.
 */
#include "real/windowless_site.h"

#include <algorithm>

RealWindowlessSite::RealWindowlessSite(RealUnknown* player, RealStreamRecord* record)
    : surface_(new RealVideoSurface(record, player)), player_(player), record_(record) {
  player_->AddRef();
  surface_->AddRef();
  // The property set is optional: if the player has no class factory or cannot make one,
  // properties_ stays null and the property calls answer kRealUnexpected.
  if (auto* factory = RealAsk<RealClassFactoryApi>(player_, kRealClassFactoryGuid)) {
    RealUnknown* made = nullptr;
    if (factory->CreateInstance(kRealPropertySetGuid, &made) == kRealOk && made) {
      properties_ = RealAsk<RealPropertySetApi>(made, kRealPropertySetGuid);
      // properties_ holds its own reference from RealAsk, so the one from CreateInstance is given
      // back.
      made->Release();
    }
    factory->Release();
  }
}

RealWindowlessSite::~RealWindowlessSite() {
  for (RealPassiveSiteWatcherApi* watcher : passive_watchers_) watcher->Release();
  if (user_) user_->Release();
  if (watcher_) watcher_->Release();
  if (parent_) static_cast<RealSiteApi*>(parent_)->Release();
  if (properties_) properties_->Release();
  player_->Release();
  surface_->Release();
}

// Each face has its own address within the object, so the cast must match the id asked for. The
// unknown id always gets the RealSiteApi face, so that callers can compare identities.
int32_t RealWindowlessSite::QueryInterface(const RealGuid& iid, void** out) {
  if (iid == kRealUnknownGuid || iid == kRealSiteGuid)
    *out = static_cast<RealSiteApi*>(this);
  else if (iid == kRealSite2Guid)
    *out = static_cast<RealSite2Api*>(this);
  else if (iid == kRealWindowlessSiteGuid)
    *out = static_cast<RealWindowlessApi*>(this);
  else if (iid == kRealPropertySetGuid)
    *out = static_cast<RealPropertySetApi*>(this);
  else {
    *out = nullptr;
    return kRealNoInterface;
  }
  AddRef();
  return kRealOk;
}

uint32_t RealWindowlessSite::Release() {
  // The count is copied first because it is gone once the object is deleted.
  const uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

int32_t RealWindowlessSite::AttachUser(RealSiteUserApi* user) {
  if (user_) return kRealUnexpected;
  // The user may refuse, as a StandInRenderer already on a site does; it is referenced only after
  // it accepts.
  const int32_t rc = user->AttachSite(this);
  if (rc == kRealOk) {
    user_ = user;
    user_->AddRef();
  }
  return rc;
}

int32_t RealWindowlessSite::DetachUser() {
  if (!user_) return kRealUnexpected;
  const int32_t rc = user_->DetachSite();
  // A user that refuses to detach stays attached and referenced.
  if (rc != kRealOk) return rc;
  user_->Release();
  user_ = nullptr;
  return kRealOk;
}

int32_t RealWindowlessSite::GetUser(RealSiteUserApi** user) {
  if (!user_) return kRealUnexpected;
  user_->AddRef();
  *user = user_;
  return kRealOk;
}

// The child shares the player and the record but gets a surface of its own. It is handed out with
// one reference, which the caller releases.
int32_t RealWindowlessSite::CreateChild(RealSiteApi** child) {
  auto* site = new RealWindowlessSite(player_, record_);
  site->AddRef();
  // The child keeps its parent alive: its visibility asks the parent.
  AddRef();
  site->parent_ = this;
  *child = site;
  return kRealOk;
}

// Children are not destroyed through the parent; a child goes with its last Release.
int32_t RealWindowlessSite::DestroyChild(RealSiteApi*) { return kRealUnexpected; }

int32_t RealWindowlessSite::AttachWatcher(RealSiteWatcherApi* watcher) {
  if (watcher_) return kRealUnexpected;
  watcher_ = watcher;
  watcher_->AddRef();
  watcher_->AttachSite(this);
  return kRealOk;
}

int32_t RealWindowlessSite::DetachWatcher() {
  if (!watcher_) return kRealUnexpected;
  watcher_->DetachSite();
  watcher_->Release();
  watcher_ = nullptr;
  return kRealOk;
}

int32_t RealWindowlessSite::SetPosition(RealPoint position) {
  if (watcher_) {
    // The watcher gets the address of the local copy, and what that holds after the call is what
    // is stored. Any result but kRealOk cancels the move.
    const int32_t rc = watcher_->ChangingPosition(position_, &position);
    if (rc != kRealOk) return rc;
  }
  position_ = position;
  for (RealPassiveSiteWatcherApi* watcher : passive_watchers_) watcher->PositionChanged(&position_);
  return kRealOk;
}

int32_t RealWindowlessSite::GetPosition(RealPoint* position) {
  *position = position_;
  return kRealOk;
}

int32_t RealWindowlessSite::SetSize(RealSize size) {
  if (watcher_) {
    const int32_t rc = watcher_->ChangingSize(size_, &size);
    if (rc != kRealOk) return rc;
  }
  // For 320 x 0 the watcher has been asked, but size_ stays and the passive watchers hear nothing.
  if (size.width == 0 || size.height == 0) return kRealOk;
  size_ = size;
  for (RealPassiveSiteWatcherApi* watcher : passive_watchers_) watcher->SizeChanged(&size_);
  return kRealOk;
}

int32_t RealWindowlessSite::GetSize(RealSize* size) {
  *size = size_;
  return kRealOk;
}

int32_t RealWindowlessSite::ForceRedraw() {
  // in_paint_ stops a handler that asks for a redraw from starting a nested paint. A hidden site
  // keeps its damage, so the first ForceRedraw after it is shown paints it.
  if (in_paint_ || !damaged_ || !visible_) return kRealOk;
  // A handler may release the site; this reference keeps it alive until the flags are reset.
  AddRef();
  in_paint_ = true;
  RealEvent paint;
  paint.event = kRealPaintEvent;
  if (user_) user_->HandleEvent(&paint);
  // user_ is tested again because the paint handler may have detached the user.
  if (!paint.handled && user_) {
    RealEvent update;
    update.event = kRealSurfaceUpdateEvent;
    update.param1 = reinterpret_cast<intptr_t>(surface_);
    user_->HandleEvent(&update);
  }
  in_paint_ = false;
  // Damage reported while painting is cleared here too and does not cause another paint.
  damaged_ = false;
  Release();
  return kRealOk;
}

int32_t RealWindowlessSite::ShowSite(bool show) {
  visible_ = show;
  return kRealOk;
}

// A child shows only if its whole chain of parents does; ForceRedraw looks at the site's own flag
// alone.
bool RealWindowlessSite::IsSiteVisible() { return visible_ && (!parent_ || parent_->IsSiteVisible()); }

int32_t RealWindowlessSite::SetZOrder(int32_t z) {
  if (!parent_) return kRealUnexpected;
  z_order_ = z;
  return kRealOk;
}

int32_t RealWindowlessSite::GetZOrder(int32_t* z) {
  if (!parent_) return kRealUnexpected;
  *z = z_order_;
  return kRealOk;
}

int32_t RealWindowlessSite::GetVideoSurface(RealUnknown** surface) {
  *surface = surface_ ? RealAsk<RealUnknown>(surface_, kRealVideoSurfaceGuid) : nullptr;
  return *surface ? kRealOk : kRealFail;
}

int32_t RealWindowlessSite::AddPassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) {
  watcher->AddRef();
  // A watcher added twice is told twice, and each removal takes off one entry and its reference.
  passive_watchers_.push_back(watcher);
  return kRealOk;
}

int32_t RealWindowlessSite::RemovePassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) {
  auto found = std::find(passive_watchers_.begin(), passive_watchers_.end(), watcher);
  // Removing a watcher that is not listed succeeds without releasing it.
  if (found != passive_watchers_.end()) {
    passive_watchers_.erase(found);
    watcher->Release();
  }
  return kRealOk;
}

int32_t RealWindowlessSite::SetPropertyText(const char* name, const char* value) {
  return properties_ ? properties_->SetPropertyText(name, value) : kRealUnexpected;
}

int32_t RealWindowlessSite::GetPropertyText(const char* name, std::string* value) {
  return properties_ ? properties_->GetPropertyText(name, value) : kRealUnexpected;
}
