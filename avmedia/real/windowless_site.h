// A site without a window through which the Real player's renderer shows a
// stream's video: its paint cycle hands the renderer the stream's video
// surface, which converts the frame and runs the frame reflex.
#pragma once

#include <cstdint>
#include <list>

#include "real/real_core.h"
#include "real/video_surface.h"

// QueryInterface picks a face by these ids, so a caller must cast the answer to the interface
// belonging to the id it asked for.
constexpr RealGuid kRealSiteGuid = RealCoreGuid(0x00000D03);
constexpr RealGuid kRealSite2Guid = RealCoreGuid(0x00000D0A);
constexpr RealGuid kRealWindowlessSiteGuid = RealCoreGuid(0x00000D02);

// The site face: its user, watcher, position, size and paint requests.
class RealSiteApi : public RealUnknown {
 public:
  // A site has one user at a time; another is refused with kRealUnexpected until DetachUser
  // succeeds.
  virtual int32_t AttachUser(RealSiteUserApi* user) = 0;
  virtual int32_t DetachUser() = 0;
  // The user comes back with a reference that the caller must release.
  virtual int32_t GetUser(RealSiteUserApi** user) = 0;
  virtual int32_t CreateChild(RealSiteApi** child) = 0;
  virtual int32_t DestroyChild(RealSiteApi* child) = 0;
  // There is one such watcher at a time, and it can refuse changes of position and size, unlike
  // the passive watchers of RealSite2Api.
  virtual int32_t AttachWatcher(RealSiteWatcherApi* watcher) = 0;
  virtual int32_t DetachWatcher() = 0;
  virtual int32_t SetPosition(RealPoint position) = 0;
  virtual int32_t GetPosition(RealPoint* position) = 0;
  virtual int32_t SetSize(RealSize size) = 0;
  virtual int32_t GetSize(RealSize* size) = 0;
  // Damage calls paint nothing by themselves; ForceRedraw has to follow, and without damage it
  // does nothing.
  virtual int32_t DamageRect(const RealRect* rect) = 0;
  virtual int32_t DamageRegion(const void* region) = 0;
  virtual int32_t ForceRedraw() = 0;
};

// The second site face: visibility, z-order, the video surface, passive watchers.
class RealSite2Api : public RealUnknown {
 public:
  virtual int32_t UpdateSiteWindow(const void* window) = 0;
  virtual int32_t ShowSite(bool show) = 0;
  virtual bool IsSiteVisible() = 0;
  // Only child sites have a z-order; on a site without a parent both calls answer kRealUnexpected.
  virtual int32_t SetZOrder(int32_t z) = 0;
  virtual int32_t GetZOrder(int32_t* z) = 0;
  virtual int32_t MoveSiteToTop() = 0;
  // On success the surface carries a reference for the caller.
  virtual int32_t GetVideoSurface(RealUnknown** surface) = 0;
  virtual uint32_t GetNumberOfChildSites() = 0;
  virtual int32_t AddPassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) = 0;
  virtual int32_t RemovePassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) = 0;
  virtual int32_t SetCursor(const void* cursor, const void** old_cursor) = 0;
};

// The windowless face, which takes events and names a parent window; RealWindowlessSite ignores
// the events and answers 0 for the window.
class RealWindowlessApi : public RealUnknown {
 public:
  virtual int32_t EventOccurred(RealEvent* event) = 0;
  virtual uintptr_t GetParentWindow() = 0;
};

// One object with the four faces; their count is shared. Its properties
// live in a property set made by the player's class factory.
class RealWindowlessSite : public RealSiteApi,
                           public RealSite2Api,
                           public RealWindowlessApi,
                           public RealPropertySetApi {
 public:
  // The new site has a count of 0, so its creator must call AddRef before handing it out. The
  // player must not be null, since the constructor references it at once.
  RealWindowlessSite(RealUnknown* player, RealStreamRecord* record);

  int32_t QueryInterface(const RealGuid& iid, void** out) override;
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override;

  int32_t AttachUser(RealSiteUserApi* user) override;
  int32_t DetachUser() override;
  int32_t GetUser(RealSiteUserApi** user) override;
  int32_t CreateChild(RealSiteApi** child) override;
  int32_t DestroyChild(RealSiteApi* child) override;
  int32_t AttachWatcher(RealSiteWatcherApi* watcher) override;
  int32_t DetachWatcher() override;
  int32_t SetPosition(RealPoint position) override;
  int32_t GetPosition(RealPoint* position) override;
  int32_t SetSize(RealSize size) override;
  int32_t GetSize(RealSize* size) override;
  // The rectangle and the region are ignored: any damage means the whole site is repainted.
  int32_t DamageRect(const RealRect*) override { return Damage(); }
  int32_t DamageRegion(const void*) override { return Damage(); }
  int32_t ForceRedraw() override;

  int32_t UpdateSiteWindow(const void*) override { return kRealOk; }
  int32_t ShowSite(bool show) override;
  bool IsSiteVisible() override;
  int32_t SetZOrder(int32_t z) override;
  int32_t GetZOrder(int32_t* z) override;
  int32_t MoveSiteToTop() override { return parent_ ? kRealNotImplemented : kRealUnexpected; }
  int32_t GetVideoSurface(RealUnknown** surface) override;
  // Stays 0 even after CreateChild, because a child points to its parent but the parent keeps no
  // list.
  uint32_t GetNumberOfChildSites() override { return 0; }
  int32_t AddPassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) override;
  int32_t RemovePassiveSiteWatcher(RealPassiveSiteWatcherApi* watcher) override;
  int32_t SetCursor(const void*, const void**) override { return kRealNotImplemented; }

  // The event's handled field is left alone, so the sender can tell that nothing was done with it.
  int32_t EventOccurred(RealEvent*) override { return kRealOk; }
  uintptr_t GetParentWindow() override { return 0; }

  int32_t SetPropertyText(const char* name, const char* value) override;
  int32_t GetPropertyText(const char* name, std::string* value) override;

 private:
  // Private, so that a site can end only through Release.
  ~RealWindowlessSite() override;
  int32_t Damage() {
    damaged_ = true;
    return kRealOk;
  }

  // Referenced, and handed to the user as a plain pointer in the surface update event.
  RealVideoSurface* surface_;
  uint32_t count_ = 0;
  // Referenced from a successful AttachUser until DetachUser or the site's end.
  RealSiteUserApi* user_ = nullptr;
  // Set by the damage calls and cleared at the end of a paint.
  bool damaged_ = false;
  RealWindowlessSite* parent_ = nullptr;  // referenced
  // Referenced; null when no watcher can refuse changes.
  RealSiteWatcherApi* watcher_ = nullptr;
  RealUnknown* player_;
  RealPropertySetApi* properties_ = nullptr;  // referenced
  RealSize size_;
  RealPoint position_;
  // Stored and returned only; painting does not consult it.
  int32_t z_order_ = 0;
  std::list<RealPassiveSiteWatcherApi*> passive_watchers_;  // referenced
  bool visible_ = true;
  // True while ForceRedraw is sending its events.
  bool in_paint_ = false;
  // Not owned: the record must outlive the site, its surface and any children, which are given the
  // same pointer.
  RealStreamRecord* record_;
};
