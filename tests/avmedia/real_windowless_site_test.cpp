// The Real windowless site: its paint cycle into the video surface, size
// and position with watchers, visibility through the parent, the calls that
// need a user, watcher or parent.
#include "avmedia/real/windowless_site.h"

#include <gtest/gtest.h>

#include <vector>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/yuv_frame.h"

namespace {

class Player : public RealObject<> {
 public:
  Player() : RealObject(RealCoreGuid(0x00000402)) {}
  ~Player() override = default;
};

// A renderer that draws a 2 x 2 white frame on surface updates, unless it
// handles the paint event itself.
class Renderer : public RealObject<RealSiteUserApi> {
 public:
  Renderer() : RealObject(RealCoreGuid(0x00000D04)) {}
  int32_t AttachSite(RealSiteApi*) override { return attach_result; }
  int32_t DetachSite() override { return kRealOk; }
  int32_t HandleEvent(RealEvent* event) override {
    events.push_back(event->event);
    if (event->event == kRealPaintEvent) event->handled = handle_paint;
    if (event->event == kRealSurfaceUpdateEvent) {
      auto* surface = reinterpret_cast<RealVideoSurface*>(event->param1);
      RealBitmapInfo info;
      info.width = info.height = 2;
      info.bit_count = 12;
      info.compression = FourCc("I420");
      info.image_size = 6;
      const uint8_t image[6] = {236, 236, 236, 236, 128, 128};
      surface->Blit(image, &info, nullptr, nullptr);
    }
    return kRealOk;
  }
  ~Renderer() override = default;
  int32_t attach_result = kRealOk;
  int handle_paint = 0;
  std::vector<uint32_t> events;
};

class Watcher : public RealObject<RealSiteWatcherApi>, public RealPassiveSiteWatcherApi {
 public:
  Watcher() : RealObject(RealCoreGuid(0x00000D05)) {}
  int32_t QueryInterface(const RealGuid& iid, void** out) override { return RealObject::QueryInterface(iid, out); }
  uint32_t AddRef() override { return RealObject::AddRef(); }
  uint32_t Release() override { return RealObject::Release(); }
  int32_t AttachSite(RealSiteApi*) override { return kRealOk; }
  int32_t DetachSite() override { return kRealOk; }
  int32_t ChangingPosition(RealPoint, RealPoint* position) override {
    position->x += 1;
    return kRealOk;
  }
  int32_t ChangingSize(RealSize, RealSize* size) override { return size->width == 13 ? kRealFail : kRealOk; }
  int32_t PositionChanged(RealPoint*) override { return ++position_calls, kRealOk; }
  int32_t SizeChanged(RealSize*) override { return ++size_calls, kRealOk; }
  int position_calls = 0, size_calls = 0;
  ~Watcher() override = default;
};

class RealWindowlessSiteTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.id = 123;
    record_.machine = m;
    player_ = new Player;
    player_->AddRef();
    site_ = new RealWindowlessSite(player_, &record_);
    site_->AddRef();
    renderer_ = new Renderer;
    renderer_->AddRef();
  }
  void TearDown() override {
    static_cast<RealSiteApi*>(site_)->Release();
    renderer_->Release();
    player_->Release();
    delete[] record_.frame_buffer;
    AvMediaTest::TearDown();
  }
  RealStreamRecord record_;
  Player* player_ = nullptr;
  RealWindowlessSite* site_ = nullptr;
  Renderer* renderer_ = nullptr;
};

TEST_P(RealWindowlessSiteTest, PaintCycleRunsOncePerDamageIntoTheSurface) {
  ASSERT_EQ(site_->AttachUser(renderer_), kRealOk);
  EXPECT_EQ(site_->AttachUser(renderer_), kRealUnexpected);
  site_->ForceRedraw();
  EXPECT_TRUE(renderer_->events.empty()) << "no damage, no cycle";
  site_->DamageRect(nullptr);
  site_->DamageRegion(nullptr);
  site_->ForceRedraw();
  site_->ForceRedraw();
  EXPECT_EQ(renderer_->events, (std::vector<uint32_t>{kRealPaintEvent, kRealSurfaceUpdateEvent}));
  ASSERT_NE(record_.frame_buffer, nullptr);
  EXPECT_EQ(record_.frame_width, 2);
  EXPECT_EQ(std::vector<uint8_t>(record_.frame_buffer, record_.frame_buffer + 12), std::vector<uint8_t>(12, 255));

  renderer_->events.clear();
  renderer_->handle_paint = 1;
  site_->DamageRect(nullptr);
  site_->ForceRedraw();
  EXPECT_EQ(renderer_->events, (std::vector<uint32_t>{kRealPaintEvent})) << "the user painted itself";

  renderer_->events.clear();
  site_->ShowSite(false);
  site_->DamageRect(nullptr);
  site_->ForceRedraw();
  EXPECT_TRUE(renderer_->events.empty()) << "hidden";
  EXPECT_EQ(site_->DetachUser(), kRealOk);
  EXPECT_EQ(site_->DetachUser(), kRealUnexpected);
}

TEST_P(RealWindowlessSiteTest, AFailedAttachKeepsNoUser) {
  renderer_->attach_result = kRealFail;
  EXPECT_EQ(site_->AttachUser(renderer_), kRealFail);
  RealSiteUserApi* user = nullptr;
  EXPECT_EQ(site_->GetUser(&user), kRealUnexpected);
}

TEST_P(RealWindowlessSiteTest, WatchersShapeSizeAndPosition) {
  auto* watcher = new Watcher;
  watcher->AddRef();
  ASSERT_EQ(site_->AttachWatcher(watcher), kRealOk);
  EXPECT_EQ(site_->AttachWatcher(watcher), kRealUnexpected);
  site_->AddPassiveSiteWatcher(watcher);

  EXPECT_EQ(site_->SetPosition({5, 6}), kRealOk);
  RealPoint position;
  site_->GetPosition(&position);
  EXPECT_EQ(position.x, 6) << "the watcher moved it";
  EXPECT_EQ(watcher->position_calls, 1);

  struct Case {
    RealSize asked;
    int32_t result;
    int32_t width_after;
  } cases[] = {
      {{320, 240}, kRealOk, 320}, {{0, 100}, kRealOk, 320}, {{13, 10}, kRealFail, 320}, {{8, 0}, kRealOk, 320}};
  for (const Case& c : cases) {
    EXPECT_EQ(site_->SetSize(c.asked), c.result) << c.asked.width;
    RealSize size;
    site_->GetSize(&size);
    EXPECT_EQ(size.width, c.width_after) << c.asked.width;
  }
  EXPECT_EQ(watcher->size_calls, 1);

  EXPECT_EQ(site_->RemovePassiveSiteWatcher(watcher), kRealOk);
  EXPECT_EQ(site_->RemovePassiveSiteWatcher(watcher), kRealOk);
  EXPECT_EQ(site_->DetachWatcher(), kRealOk);
  EXPECT_EQ(site_->DetachWatcher(), kRealUnexpected);
  EXPECT_EQ(watcher->Release(), 0u) << "the site gave back every reference";
}

TEST_P(RealWindowlessSiteTest, ChildrenAnswerThroughTheirParent) {
  int32_t z = 0;
  EXPECT_EQ(site_->SetZOrder(3), kRealUnexpected);
  EXPECT_EQ(site_->GetZOrder(&z), kRealUnexpected);
  EXPECT_EQ(site_->MoveSiteToTop(), kRealUnexpected);
  RealSiteApi* child = nullptr;
  ASSERT_EQ(site_->CreateChild(&child), kRealOk);
  void* face = nullptr;
  ASSERT_EQ(child->QueryInterface(kRealSite2Guid, &face), kRealOk);
  auto* child2 = static_cast<RealSite2Api*>(face);
  EXPECT_EQ(child2->SetZOrder(3), kRealOk);
  EXPECT_EQ(child2->GetZOrder(&z), kRealOk);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(child2->MoveSiteToTop(), kRealNotImplemented);
  EXPECT_TRUE(child2->IsSiteVisible());
  site_->ShowSite(false);
  EXPECT_FALSE(child2->IsSiteVisible()) << "hidden parent";
  EXPECT_EQ(site_->DestroyChild(child), kRealUnexpected);
  child2->Release();
  child->Release();
}

TEST_P(RealWindowlessSiteTest, FacesAndTheVideoSurface) {
  void* out = nullptr;
  for (const RealGuid& iid : {kRealUnknownGuid, kRealSiteGuid, kRealSite2Guid, kRealWindowlessSiteGuid}) {
    ASSERT_EQ(site_->QueryInterface(iid, &out), kRealOk);
    static_cast<RealUnknown*>(out)->Release();
  }
  EXPECT_EQ(site_->QueryInterface(kRealVideoSurfaceGuid, &out), kRealNoInterface);
  RealUnknown* surface = nullptr;
  ASSERT_EQ(site_->GetVideoSurface(&surface), kRealOk);
  ASSERT_EQ(surface->QueryInterface(kRealVideoSurfaceGuid, &out), kRealOk);
  static_cast<RealUnknown*>(out)->Release();
  surface->Release();
  EXPECT_EQ(site_->GetNumberOfChildSites(), 0u);
  EXPECT_EQ(site_->GetParentWindow(), 0u);
  EXPECT_EQ(site_->SetCursor(nullptr, nullptr), kRealNotImplemented);
}

INSTANTIATE_NATIVE_TEST(RealWindowlessSiteTest);

}  // namespace
