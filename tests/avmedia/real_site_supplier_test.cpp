// The Real site supplier over a player stand-in that has a site manager and
// a class factory of text property sets: the sites it makes per request,
// their names, and what it gives back.
#include "avmedia/real/site_supplier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "avmedia/avmedia_fixture.h"
#include "avmedia/real/windowless_site.h"

namespace {

class Properties : public RealObject<RealPropertySetApi> {
 public:
  Properties() : RealObject(kRealPropertySetGuid) {}
  int32_t SetPropertyText(const char* name, const char* value) override {
    texts[name] = value;
    return kRealOk;
  }
  int32_t GetPropertyText(const char* name, std::string* value) override {
    auto found = texts.find(name);
    if (found == texts.end()) return kRealFail;
    *value = found->second;
    return kRealOk;
  }
  std::map<std::string, std::string> texts;
  ~Properties() override = default;
};

// The player's faces in one: site manager and class factory; it keeps the
// property sets it made for the test to read.
class Player : public RealObject<RealSiteManagerApi>, public RealClassFactoryApi {
 public:
  Player() : RealObject(kRealSiteManagerGuid) {}
  int32_t QueryInterface(const RealGuid& iid, void** out) override {
    if (iid == kRealClassFactoryGuid) {
      AddRef();
      *out = static_cast<RealClassFactoryApi*>(this);
      return kRealOk;
    }
    return RealObject::QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return RealObject::AddRef(); }
  uint32_t Release() override { return RealObject::Release(); }
  int32_t AddSite(RealUnknown* site) override {
    sites.push_back(site);
    return add_result;
  }
  int32_t RemoveSite(RealUnknown* site) override {
    removed.push_back(site);
    return kRealOk;
  }
  int32_t CreateInstance(const RealGuid& class_id, RealUnknown** out) override {
    if (!(class_id == kRealPropertySetGuid)) return kRealNoInterface;
    auto* set = new Properties;
    set->AddRef();
    made.push_back(set);
    *out = static_cast<RealPropertySetApi*>(set);
    set->AddRef();
    return kRealOk;
  }
  ~Player() override {
    for (Properties* set : made) set->Release();
  }
  int32_t add_result = kRealOk;
  std::vector<RealUnknown*> sites, removed;
  std::vector<Properties*> made;
};

class RealSiteSupplierTest : public AvMediaTest {
 protected:
  void SetUp() override {
    AvMediaTest::SetUp();
    record_.machine = m;
    player_ = new Player;
    player_->AddRef();
    supplier_ = new RealSiteSupplier(static_cast<RealSiteManagerApi*>(player_), &record_);
    supplier_->AddRef();
    request_ = new Properties;
    request_->AddRef();
  }
  void TearDown() override {
    request_->Release();
    supplier_->Release();
    static_cast<RealSiteManagerApi*>(player_)->Release();
    AvMediaTest::TearDown();
  }
  RealStreamRecord record_;
  Player* player_ = nullptr;
  RealSiteSupplier* supplier_ = nullptr;
  Properties* request_ = nullptr;
};

TEST_P(RealSiteSupplierTest, NamesTheSiteFromTheRequest) {
  struct Case {
    std::map<std::string, std::string> asked;
    std::map<std::string, std::string> site;
  } cases[] = {
      {{{"playto", "left"}, {"name", "n"}}, {{"channel", "left"}}},
      {{{"name", "n"}}, {{"LayoutGroup", "n"}}},
      {{}, {}},
  };
  uint32_t request = 1;
  for (const Case& c : cases) {
    request_->texts = c.asked;
    ASSERT_EQ(supplier_->SitesNeeded(request++, request_), kRealOk);
    EXPECT_EQ(player_->made.back()->texts, c.site);
  }
  EXPECT_EQ(supplier_->requests(), 3u);
  EXPECT_EQ(player_->sites.size(), 3u);
}

TEST_P(RealSiteSupplierTest, RequestsComeAndGoByTheirIds) {
  EXPECT_EQ(supplier_->SitesNeeded(7, nullptr), kRealInvalidArgument);
  EXPECT_EQ(supplier_->SitesNotNeeded(7), kRealInvalidArgument);
  ASSERT_EQ(supplier_->SitesNeeded(7, request_), kRealOk);
  ASSERT_EQ(supplier_->SitesNeeded(8, request_), kRealOk);
  EXPECT_EQ(supplier_->SitesNotNeeded(7), kRealOk);
  EXPECT_EQ(player_->removed, std::vector<RealUnknown*>{player_->sites[0]});
  EXPECT_EQ(supplier_->SitesNotNeeded(7), kRealInvalidArgument);
  EXPECT_EQ(supplier_->requests(), 1u);

  player_->add_result = kRealFail;
  EXPECT_EQ(supplier_->SitesNeeded(9, request_), kRealFail);
  EXPECT_EQ(supplier_->requests(), 1u) << "a site the manager refused is not kept";
}

INSTANTIATE_NATIVE_TEST(RealSiteSupplierTest);

}  // namespace
