// Box cells: the text's tokens and numbers, loading with links, which cell
// holds a point, the nearest point of a cell and moves through links, then
// the KivBox natives on sets as values and as channel objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Collision/box_cells.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "support/log_capture.h"

namespace {

// Writes v as the fixed-point number the cell text uses, in hex with 14 fraction bits: 100 becomes
// 190000 and -1 becomes FFFFC000. What is finer than 1/16384 is cut toward zero, and v must stay
// under 131072 in size to fit the 32 bits.
std::string Hex32(float v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", static_cast<uint32_t>(static_cast<int32_t>(v * 16384)));
  return b;
}
// The 16-bit form for normals, where 1.0 is 4000 and -1.0 is C000. Values from -2 to just under 2
// fit, which is enough for the parts of a unit normal.
std::string Hex16(float v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", static_cast<uint16_t>(static_cast<int16_t>(v * 16384)));
  return b;
}

// An axis-aligned cell record: inward planes +x, +y, +z, -y, -z, -x, so
// that 0 and 5, 1 and 3, 2 and 4 face each other.
std::string Cell(int id, int size, const float lo[3], const float hi[3]) {
  // Token order: id and size in decimal, the centre, then six planes of three normal parts and an
  // offset, 29 tokens in all.
  std::string t = std::to_string(id) + " " + std::to_string(size);
  for (int i = 0; i < 3; i++) t += " " + Hex32((lo[i] + hi[i]) / 2);
  const int axis[6] = {0, 1, 2, 1, 2, 0};
  for (int k = 0; k < 6; k++) {
    const bool positive = k < 3;
    for (int i = 0; i < 3; i++) t += " " + Hex16(i == axis[k] ? (positive ? 1.0f : -1.0f) : 0.0f);
    // The offset d makes normal . p + d the distance from the plane, positive inside. For x from
    // 100 to 200, plane 0 has d = -100 and plane 5 has d = 200, so x = 150 lies 50 from both.
    t += " " + Hex32(positive ? -lo[axis[k]] : hi[axis[k]]);
  }
  return t + "\n";
}

const float kOrigin[3] = {0, 0, 0}, kCube[3] = {100, 100, 100};
const float kNextLo[3] = {100, 0, 0}, kNextHi[3] = {200, 100, 100};
// Two cubes side by side along x, linked; the second accepts larger radii.
const std::string kTwo = "2\n" + Cell(7, 20, kOrigin, kCube) + Cell(8, 50, kNextLo, kNextHi) + "0 1\n-1 0\n";

class BoxSetTest : public ::testing::Test {
 protected:
  // Room for 8 cells and 8 links; the capacity cases below go just past these numbers.
  void SetUp() override { ASSERT_EQ(BoxSetInit(&set, 8, 8), 0); }
  void TearDown() override { BoxSetRelease(&set); }
  BoxSet set{};
};

// A text is a cell count, that many records, pairs of linked cells ended by -1, and one closing
// number, without which the load fails.
TEST_F(BoxSetTest, TextsAndTheirErrors) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int32_t cells;
  };
  const std::string bad = Cell(1, 1, kOrigin, kCube);
  // A failed load keeps the records read whole before the error, so the record cut short still
  // leaves one cell. A pair takes one link in each direction: five pairs need ten links and exceed
  // the eight.
  const Case cases[] = {
      {"nothing", "0 -1 0", 0, 0},
      {"no closing number", "0 -1", -1, 0},
      {"empty", "", -1, 0},
      {"odd separators", "0\t\n\x80 \xff-1\x01 0", 0, 0},
      {"too many cells", "9 -1 0", -1, 0},
      {"a record cut short", "2\n" + bad + "5 5 0 0", -1, 1},
      {"a token too long", "0 -1 " + std::string(32, '0'), -1, 0},
      {"a token of 31 bytes", "0 -1 " + std::string(31, '0'), 0, 0},
      {"a link outside the text", "1\n" + bad + "0 1\n-1 0", -1, 1},
      {"links beyond the capacity", "1\n" + bad + "0 0 0 0 0 0 0 0 0 0 -1 0", -1, 1},
  };
  for (const Case& c : cases) {
    // A load appends, so without the reset the cells of the case before would be counted too.
    BoxSetReset(&set);
    EXPECT_EQ(BoxSetLoad(&set, c.text.c_str()), c.result) << c.name;
    EXPECT_EQ(set.cellsUsed, c.cells) << c.name;
  }
}

TEST_F(BoxSetTest, HexNumbersSkipWhatIsNoDigit) {
  // Centre tokens written 0x4000 and -4000: 1.0 both; FFFF as a normal: -1/16384.
  std::string text = "1 3 9 0x4000 -4000 0";
  for (int k = 0; k < 6; k++) text += " FFFF 0 0 0";
  ASSERT_EQ(BoxSetLoad(&set, (text + " -1 0").c_str()), 0);
  const BoxCell& c = set.cells[0];
  EXPECT_EQ(c.id, 3);
  EXPECT_FLOAT_EQ(c.size, 9);
  // The x and the minus sign are passed over, so both tokens read as 4000 hex, which is 16384 /
  // 16384.
  EXPECT_FLOAT_EQ(c.centre[0], 1.0f);
  EXPECT_FLOAT_EQ(c.centre[1], 1.0f);
  EXPECT_FLOAT_EQ(c.normals[0][0], -1.0f / 16384);
  EXPECT_EQ(c.active, 1);
  // -1 marks a cell that has no links.
  EXPECT_EQ(c.firstLink, -1);
}

// A cell holds a point when the radius is at most the cell's size and no plane is nearer than the
// radius. Otherwise the point moves to the nearest place that fits: x = -30 with radius 10 goes to
// 10, the face at 0 plus the radius.
TEST_F(BoxSetTest, ProjectionHoldsOrMovesThePointIn) {
  ASSERT_EQ(BoxSetLoad(&set, kTwo.c_str()), 0);
  struct Case {
    const char* name;
    float p[3];
    float radius;
    int32_t cell;
    float q[3];
  };
  const Case cases[] = {
      {"inside", {50, 50, 50}, 10, 0, {50, 50, 50}},
      {"on a plane at the radius", {10, 50, 50}, 10, 0, {10, 50, 50}},
      {"radius only the second takes", {150, 50, 50}, 40, 1, {150, 50, 50}},
      {"beside a face", {-30, 50, 50}, 10, 0, {10, 50, 50}},
      {"beyond an edge", {-30, -30, 50}, 10, 0, {10, 10, 50}},
      {"beyond a corner", {-30, -30, -30}, 10, 0, {10, 10, 10}},
      {"beyond the far corner", {260, 130, 120}, 10, 1, {190, 90, 90}},
  };
  for (const Case& c : cases) {
    // Filled with values no case expects, so the cases where the point is already inside also show
    // that it is copied out.
    float q[3] = {-1, -1, -1};
    EXPECT_EQ(BoxSetProject(&set, q, c.p, c.radius), c.cell) << c.name;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(q[i], c.q[i], 1e-3f) << c.name << " " << i;
  }
  float q[3];
  EXPECT_EQ(BoxSetProject(&set, q, kOrigin, 60), -1);  // no cell takes the radius
  set.cells[0].active = 0;
  const float inside[3] = {50, 50, 50};
  EXPECT_EQ(BoxSetProject(&set, q, inside, 10), 1);  // an inactive cell holds nothing
  // The second cell begins at x = 100 and the radius of 10 is kept from that face.
  EXPECT_NEAR(q[0], 110, 1e-3f);
}

// The point is changed in place. From z = -40 it goes back to z = 10 in cell 0, 50 away; the
// nearest place in cell 1, at x = 110, is farther. With radius 30, cell 0 of size 20 cannot take
// the point, so it stays where it was, outside the cell.
TEST_F(BoxSetTest, MovesFollowTheLinks) {
  ASSERT_EQ(BoxSetLoad(&set, kTwo.c_str()), 0);
  struct Case {
    const char* name;
    int32_t from;
    float p[3];
    float radius;
    int32_t cell;
    float q[3];
  };
  const Case cases[] = {
      {"stays", 0, {50, 50, 50}, 10, 0, {50, 50, 50}},
      {"into the linked cell", 0, {150, 50, 50}, 10, 1, {150, 50, 50}},
      {"pushed back into the nearer", 0, {50, 50, -40}, 10, 0, {50, 50, 10}},
      {"radius above the cell's size", 0, {50, 50, -40}, 30, 0, {50, 50, -40}},
      {"a linked cell holds it even so", 0, {150, 50, 50}, 30, 1, {150, 50, 50}},
      {"a bad cell", 5, {0, 0, 0}, 1, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    float p[3] = {c.p[0], c.p[1], c.p[2]};
    EXPECT_EQ(BoxSetMove(&set, c.from, p, c.radius), c.cell) << c.name;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], c.q[i], 1e-3f) << c.name << " " << i;
  }
  set.cells[1].active = 0;
  float p[3] = {150, 50, 50};
  EXPECT_EQ(BoxSetMove(&set, 0, p, 10), 0);  // never into an inactive cell
  // Cell 0's far face less the radius: 100 - 10.
  EXPECT_NEAR(p[0], 90, 1e-3f);
}

// Link pairs count cells from the start of their own text, so "1 0" here joins cells 3 and 2 of
// the set. The one pair of each load adds two links, which makes four.
TEST_F(BoxSetTest, SecondLoadAppendsWithItsOwnLinks) {
  ASSERT_EQ(BoxSetLoad(&set, kTwo.c_str()), 0);
  const float far[3] = {500, 0, 0}, farHi[3] = {600, 100, 100};
  const std::string more = "2\n" + Cell(9, 20, far, farHi) + Cell(10, 20, kNextLo, kNextHi) + "1 0\n-1 0\n";
  ASSERT_EQ(BoxSetLoad(&set, more.c_str()), 0);
  EXPECT_EQ(set.cellsUsed, 4);
  EXPECT_EQ(set.linksUsed, 4);
  EXPECT_EQ(set.links[set.cells[2].firstLink].cell, 3);  // cells 2 and 3, not 0 and 1
  // The search goes by the id written in the text and gives the cell's index in the set.
  EXPECT_EQ(BoxSetFindId(&set, 10), 3);
  EXPECT_EQ(BoxSetFindId(&set, 11), -1);
}

// Both capacities must lie between 1 and 32767, so each end of the range is tried for each of
// them.
TEST(BoxSetInitTest, Capacities) {
  BoxSet set;
  for (auto [cells, links] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{32768, 1}, std::pair{1, 32768}})
    EXPECT_EQ(BoxSetInit(&set, cells, links), -1) << cells << " " << links;
  ASSERT_EQ(BoxSetInit(&set, 32767, 32767), 0);
  BoxSetRelease(&set);
  EXPECT_EQ(set.cells, nullptr);
}

class KivBoxTest : public KivGlSessionFilesTest {
 protected:
  std::string Call(const char* name, const std::vector<Arg>& args) { return ShowCall(m, N(name), args); }
  const Arg channel = I(kChannel);
};

// The natives use the text's own units, with no factor or change of sign. A bad index, a radius no
// cell takes or a nil argument gives nil, while a text that cannot be loaded gives -1.
TEST_P(KivBoxTest, SetsAsValues) {
  EXPECT_EQ(Call("MBOXinit", {I(0), I(4)}), "nil");
  EXPECT_EQ(Call("MBOXinit", {I(4), I(40000)}), "nil");
  int32_t s = Keep(CallNative(m, N("MBOXinit"), {I(4), I(4)}));
  const Arg set = Arg::Held(s);
  EXPECT_EQ(Call("MBOXload", {set, kTwo}), "0");
  EXPECT_EQ(Call("MBOXload", {set, "3 -1 0"}), "-1");  // too many cells
  EXPECT_EQ(Call("MBOXload", {set, kNilArg}), "nil");
  EXPECT_EQ(Call("MBOXprojection", {set, T({I(-30), I(50), I(50)}), I(10)}), "(0 (10 50 50))");
  EXPECT_EQ(Call("MBOXprojection", {set, T({I(50), I(50), I(50)}), I(60)}), "nil");
  EXPECT_EQ(Call("MBOXprojection", {set, kNilArg, I(1)}), "nil");
  EXPECT_EQ(Call("MBOXmove", {set, I(0), T({I(150), I(50), I(50)}), I(10)}), "(1 (150 50 50))");
  EXPECT_EQ(Call("MBOXmove", {set, I(9), T({I(150), I(50), I(50)}), I(10)}), "nil");
  EXPECT_EQ(Call("MBOXcenter", {set, I(1)}), "(150 50 50)");
  EXPECT_EQ(Call("MBOXcenter", {set, I(2)}), "nil");
  EXPECT_EQ(Call("MBOXbyNum", {set, I(8)}), "1");
  // 1 is the index of the second cell and not an id, so nothing is found.
  EXPECT_EQ(Call("MBOXbyNum", {set, I(1)}), "nil");
  EXPECT_EQ(Call("MBOXsize", {set, I(1)}), "50");
  EXPECT_EQ(Call("MBOXnumber", {set, I(0)}), "7");
  EXPECT_EQ(Call("MBOXnumber", {set, I(-1)}), "nil");
  EXPECT_EQ(Call("MBOXdesactivate", {set, I(0)}), "0");
  EXPECT_EQ(Call("MBOXprojection", {set, T({I(50), I(50), I(50)}), I(10)}), "(1 (110 50 50))");
  EXPECT_EQ(Call("MBOXactivate", {set, I(0)}), "0");
  EXPECT_EQ(Call("MBOXactivate", {set, I(4)}), "nil");
  // A reset drops the cells but keeps the room, so the next load works. After MBOXend a load gives
  // -1, and ending again still gives 0.
  EXPECT_EQ(Call("MBOXreset", {set}), "0");
  EXPECT_EQ(Call("MBOXcenter", {set, I(0)}), "nil");
  EXPECT_EQ(Call("MBOXload", {set, kTwo}), "0");
  EXPECT_EQ(Call("MBOXend", {set}), "0");
  EXPECT_EQ(Call("MBOXcenter", {set, I(0)}), "nil");
  EXPECT_EQ(Call("MBOXload", {set, kTwo}), "-1");
  EXPECT_EQ(Call("MBOXend", {set}), "0");
  EXPECT_EQ(Call("MBOXdestroy", {set}), "0");  // no object: nothing happens
  for (const char* name : {"MBOXreset", "MBOXend", "MBOXdestroy"}) EXPECT_EQ(Call(name, {kNilArg}), "nil") << name;
}

// A set made by MBOXcreate belongs to the channel. Its value stays on the test's stack after the
// set is destroyed, and the natives must then answer nil.
TEST_P(KivBoxTest, SetsAsChannelObjects) {
  LogCapture log;
  EXPECT_EQ(Call("MBOXcreate", {channel, I(0), I(0)}), "nil");
  int32_t s = Keep(CallNative(m, N("MBOXcreate"), {channel, I(2), I(2)}));
  EXPECT_EQ(Call("MBOXload", {Arg::Held(s), kTwo}), "0");
  EXPECT_EQ(Call("MBOXdestroy", {Arg::Held(s)}), "0");
  EXPECT_TRUE(log.contains("desallocMbox ")) << log.all();
  EXPECT_EQ(Call("MBOXcenter", {Arg::Held(s), I(0)}), "nil");
  // The channel's end releases the sets it still owns.
  int32_t t = Keep(CallNative(m, N("MBOXcreate"), {channel, I(2), I(2)}));
  EXPECT_EQ(Call("MBOXload", {Arg::Held(t), kTwo}), "0");
  ObjectDestroyChannelObjects(m, channel.word);
  EXPECT_EQ(Call("MBOXcenter", {Arg::Held(t), I(0)}), "nil");
}

INSTANTIATE_NATIVE_TEST(KivBoxTest);

}  // namespace
