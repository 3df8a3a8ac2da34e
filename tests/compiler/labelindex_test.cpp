#include "kernel/compiler/labelindex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/collector.h"
#include "kernel/env.h"
#include "support/heap_check.h"
#include "support/test_machine.h"

namespace {

// Once plainly and once collecting at every allocation: the index's table
// must follow the labels when they move.
class LabelIndexTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    CollectorSetStress(GetParam());
    ASSERT_EQ(StackPush(m, kNil), 0);
    labels = StackGetTop(m);
    ASSERT_EQ(StackPush(m, kNil), 0);
    index = std::make_unique<LabelIndex>(m, StackGetTop(m), labels);
  }
  void TearDown() override {
    CollectorSetStress(false);
    EXPECT_TRUE(HeapIsConsistent(m));
  }
  void Add(const char* name, int32_t kind) { ASSERT_EQ(LabelPrepend(m, labels, name, kind), 0); }
  // What a walk of the chain from the label at `visible` finds.
  int32_t Walk(const char* name, bool types_only, int32_t visible) {
    Value full = StackGetAt(m, labels, 0);
    Value first = LabelNth(m, full, LabelCount(m, full) - visible);
    return types_only ? LabelFindType(m, first, name) : LabelFind(m, first, name);
  }
  void ExpectAsTheChain() {
    int32_t count = LabelCount(m, StackGetAt(m, labels, 0));
    EXPECT_EQ(index->Count(), count);
    for (const char* name : {"a", "b", "T", "missing"})
      for (bool types_only : {false, true})
        for (int32_t visible = 0; visible <= count; visible++)
          EXPECT_EQ(index->Find(name, types_only, visible), Walk(name, types_only, visible))
              << name << " types_only " << types_only << " visible " << visible;
  }

  TestMachine machine_;
  Machine* m = machine_.get();
  int32_t labels = 0;
  std::unique_ptr<LabelIndex> index;
};

INSTANTIATE_TEST_SUITE_P(Collector, LabelIndexTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Stress" : "Plain"; });

TEST_P(LabelIndexTest, AnswersAsAWalkOfTheChain) {
  // Shadowing, a type and a constructor of one name, positions cut anywhere.
  Add("a", KindVariable);
  Add("T", KindType);
  Add("b", 2);
  Add("a", 1);
  Add("T", KindConstructor);
  ASSERT_EQ(index->Sync(), 0);
  ExpectAsTheChain();
  // Labels prepended since the last Sync: the index walks until it syncs.
  Add("b", KindVariable);
  ExpectAsTheChain();
  ASSERT_EQ(index->Sync(), 0);
  ExpectAsTheChain();
  // More labels than the table's first size.
  for (int i = 0; i < 100; i++) Add(i % 2 ? "a" : "T", i % 3 ? KindType : KindVariable);
  ASSERT_EQ(index->Sync(), 0);
  ExpectAsTheChain();
}

// Enough names that the index grows several times, in batches of Syncs,
// every third one shadowed by a later label.
TEST_P(LabelIndexTest, ManyNamesEachFindTheirNewest) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; i++) names.push_back("n" + std::to_string(i));
  for (int i = 0; i < 300; i++) {
    Add(names[i].c_str(), KindVariable);
    if (i % 3 == 0) Add(names[i / 2].c_str(), KindType);
    if (i % 70 == 0) {
      ASSERT_EQ(index->Sync(), 0);
    }
  }
  ASSERT_EQ(index->Sync(), 0);
  int32_t count = index->Count();
  for (const std::string& name : names)
    for (bool types_only : {false, true})
      for (int32_t visible : {count, count / 2})
        EXPECT_EQ(index->Find(name.c_str(), types_only, visible), Walk(name.c_str(), types_only, visible))
            << name << " types_only " << types_only << " visible " << visible;
  EXPECT_EQ(index->Find("n300"), -1);
}

TEST_P(LabelIndexTest, AReplacedChainIsIndexedAfresh) {
  Add("a", KindVariable);
  Add("b", KindVariable);
  ASSERT_EQ(index->Sync(), 0);
  StackSetAt(m, labels, 0, kNil);
  Add("T", KindType);
  ASSERT_EQ(index->Sync(), 0);
  EXPECT_EQ(index->Count(), 1);
  EXPECT_EQ(index->Find("a"), -1);
  ExpectAsTheChain();
}

}  // namespace
