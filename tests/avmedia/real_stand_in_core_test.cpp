// The platform's stand-in Real core: the site manager and class factory its
// players answer, the sites the client's supplier gives them (their user the
// player's renderer), and the references given back when a player closes.
#include "avmedia/real/stand_in_core.h"

#include <gtest/gtest.h>

#include <string>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/site_supplier.h"
#include "avmedia/real/windowless_site.h"

namespace {

class StandInCoreTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.machine = m;
    ASSERT_EQ(CreateStandInRealEngine(&engine_), kRealOk);
    ASSERT_EQ(engine_->CreatePlayer(&player_), kRealOk);
  }
  void TearDown() override {
    if (player_) {
      engine_->ClosePlayer(player_);
      player_->Release();
    }
    engine_->Release();
    AvMediaTest::TearDown();
  }
  // The player's last reference, closed first: whether it was the last.
  bool CloseIsLast() {
    engine_->ClosePlayer(player_);
    const bool last = player_->Release() == 0;
    player_ = nullptr;
    return last;
  }
  RealEngineApi* engine_ = nullptr;
  RealUnknown* player_ = nullptr;
  RealStreamRecord record_;
};

TEST_P(StandInCoreTest, ClassFactoryMakesTextPropertySets) {
  auto* factory = RealAsk<RealClassFactoryApi>(player_, kRealClassFactoryGuid);
  ASSERT_NE(factory, nullptr);
  RealUnknown* made = player_;
  EXPECT_EQ(factory->CreateInstance(kRealPlayerGuid, &made), kRealNoInterface);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(factory->CreateInstance(kRealPropertySetGuid, &made), kRealOk);
  auto* properties = RealAsk<RealPropertySetApi>(made, kRealPropertySetGuid);
  ASSERT_NE(properties, nullptr);
  std::string value = "kept";
  EXPECT_EQ(properties->GetPropertyText("playto", &value), kRealFail);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(properties->SetPropertyText("playto", "left"), kRealOk);
  EXPECT_EQ(properties->SetPropertyText("playto", nullptr), kRealInvalidArgument);
  EXPECT_EQ(properties->GetPropertyText("playto", &value), kRealOk);
  EXPECT_EQ(value, "left");
  properties->Release();
  EXPECT_EQ(made->Release(), 0u);
  factory->Release();
}

TEST_P(StandInCoreTest, SiteManagerKeepsTheSuppliersSites) {
  auto* supplier = new RealSiteSupplier(player_, &record_);
  supplier->AddRef();
  auto* manager = RealAsk<RealSiteManagerApi>(player_, kRealSiteManagerGuid);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->AddSite(nullptr), kRealInvalidArgument);
  EXPECT_EQ(manager->AddSite(player_), kRealInvalidArgument) << "not a site";
  auto* request = new RealWindowlessSite(player_, &record_);  // its property face is the request's
  request->AddRef();
  request->SetPropertyText("name", "group");
  ASSERT_EQ(supplier->SitesNeeded(1, request), kRealOk);
  EXPECT_EQ(supplier->SitesNeeded(2, request), kRealUnexpected) << "the renderer is the first site's user";
  EXPECT_EQ(supplier->SitesNotNeeded(1), kRealOk);
  ASSERT_EQ(supplier->SitesNeeded(3, request), kRealOk) << "the renderer was detached";
  EXPECT_EQ(manager->RemoveSite(static_cast<RealSiteApi*>(request)), kRealInvalidArgument) << "never added";
  static_cast<RealSiteApi*>(request)->Release();
  manager->Release();
  supplier->Release();
  EXPECT_TRUE(CloseIsLast()) << "site 3, kept by the manager, went at the close";
}

INSTANTIATE_NATIVE_TEST(StandInCoreTest);

}  // namespace
