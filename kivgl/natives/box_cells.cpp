/*
 * Gives scripts access to the box-cell engine. The script value holds only a storage handle,
 * counts and capacities; SetOf unpacks it into a temporary BoxSet for the engine to work on, and
 * Store puts the counts back after a load, a reset, a release or a query by CellQuery. Changes to
 * the cells themselves go straight to the shared storage. That storage is freed through Release,
 * called by MBOXend or by the object type's callback when a channel object goes.
 */
#include "box_cells.h"

#include <iterator>
#include <string>

#include "Collision/box_cells.h"
#include "conventions.h"
#include "platform/handles/address_table.h"

namespace {

// The script value SBox: a raw block of 6 words, the address-table handle
// of the set's storage (0 without), a word kept 0, the used counts and the
// capacities.
enum SBoxWord : int32_t { SBoxStorage = 0, SBoxUsedCells = 2, SBoxUsedLinks, SBoxCellCapacity, SBoxLinkCapacity };
constexpr int32_t kSBoxWords = 6;

// Set by registration, which must come before MBOXcreate and MBOXdestroy use it.
int32_t g_box_type = -1;
int32_t g_box_counter = 0;

// A value passes as a set by its shape alone: a raw block, not a tuple, of exactly 6 words. The
// pointer leads into the block, so fetch it again after anything that may allocate.
int32_t* Words(Machine* m, Value sbox) {
  MachineInterface* k = KivKernel();
  if (!ValueIsRef(sbox) || k->BlockSize(m, RefBlock(sbox)) != kSBoxWords || k->BlockIsTuple(m, RefBlock(sbox)))
    return nullptr;
  return reinterpret_cast<int32_t*>(k->BlockData(m, RefBlock(sbox)));
}

// The set a value names; false for nil or a value that is no set.
bool SetOf(Machine* m, Value sbox, BoxSet* set) {
  const int32_t* w = Words(m, sbox);
  if (w == nullptr) return false;
  *set = BoxSet{};
  set->cellCapacity = w[SBoxCellCapacity];
  set->linkCapacity = w[SBoxLinkCapacity];
  set->cellsUsed = w[SBoxUsedCells];
  set->linksUsed = w[SBoxUsedLinks];
  // A set whose storage was released still succeeds here, with null cells and links.
  if (w[SBoxStorage] != 0) {
    set->cells = AddressTableGetAs<BoxCell>(static_cast<uint32_t>(w[SBoxStorage]));
    // Cells and links share one piece of storage, the links right behind the last cell, so the
    // capacity word must stay the one the storage was laid out with.
    if (set->cells != nullptr) set->links = reinterpret_cast<BoxLink*>(set->cells + set->cellCapacity);
  }
  return true;
}

// Writes the counts back; storage released by the call drops its handle.
void Store(Machine* m, Value sbox, const BoxSet& set) {
  int32_t* w = Words(m, sbox);
  // Null cells with a handle still in the value mean the engine gave the storage up. The handle
  // must go too, or the table would keep leading to freed memory.
  if (set.cells == nullptr && w[SBoxStorage] != 0) {
    AddressTableRemove(static_cast<uint32_t>(w[SBoxStorage]));
    w[SBoxStorage] = 0;
  }
  w[SBoxUsedCells] = set.cellsUsed;
  w[SBoxUsedLinks] = set.linksUsed;
}

// The engine releases through a temporary set, so only the Store afterwards makes the value forget
// its handle.
void Release(Machine* m, Value sbox) {
  BoxSet set;
  if (!SetOf(m, sbox, &set)) return;
  BoxSetRelease(&set);
  Store(m, sbox, set);
}

// A new set value on the stack top; 0, -1 (machine memory) or 1 when the
// set's storage cannot be had (nil pushed then).
int PushNewSet(Machine* m, int32_t cells, int32_t links) {
  MachineInterface* k = KivKernel();
  // Zeroed, so the value names no storage until its handle is written at the end, and both used
  // counts start at 0.
  const int32_t block = k->BlockAllocZero(m, kSBoxWords, 0);
  if (block < 0) return -1;
  if (k->StackPush(m, RefValue(block)) != 0) return -1;
  BoxSet set;
  uint32_t slot = 0;
  if (BoxSetInit(&set, cells, links) == 0) {
    slot = AddressTableAdd(set.cells);
    // Without a table slot no script value could reach the storage, so it is given back at once.
    if (slot == 0) BoxSetRelease(&set);
  }
  if (slot == 0) {
    // Nil replaces the block, so the caller finds exactly one value on the stack for both 0 and 1.
    k->StackPoke(m, 0, kNil);
    return 1;
  }
  int32_t* w = Words(m, k->StackPeek(m, 0));
  w[SBoxStorage] = static_cast<int32_t>(slot);
  w[SBoxCellCapacity] = cells;
  w[SBoxLinkCapacity] = links;
  return 0;
}

Value Truncated(float f) { return IntValue(SaturatedInt(f)); }

// [cell, [x y z]] of a query's answer, nil for -1.
int AnswerCellPoint(Machine* m, const Args& args, int32_t cell, const float p[3]) {
  if (cell < 0) return args.Answer(kNil);
  if (PushTuple(m, {Truncated(p[0]), Truncated(p[1]), Truncated(p[2])}) != 0) return -1;
  MachineInterface* k = KivKernel();
  const Value point = k->StackPull(m);
  return args.AnswerTuple({IntValue(cell), point});
}

bool ReadPoint(Machine* m, Value tuple, float p[3]) {
  if (tuple == kNil) return false;
  for (int i = 0; i < 3; i++) p[i] = static_cast<float>(ValueInt(KivKernel()->BlockGetField(m, RefBlock(tuple), i)));
  return true;
}

// A query on one cell of the set: its answer, nil for -1.
template <class Query>
int CellQuery(Machine* m, Query query) {
  Args args{m, 2};
  BoxSet set;
  if (!SetOf(m, args[0], &set) || args.Nil(1)) return args.Answer(kNil);
  // The query returns -1 for a cell that does not exist, which becomes nil for the script.
  const int32_t r = query(&set, args.Int(1));
  if (r == -1) return args.Answer(kNil);
  Store(m, args[0], set);
  return args.Answer(IntValue(r));
}

int SetActive(Machine* m, int32_t active) {
  return CellQuery(m, [active](BoxSet* set, int32_t i) {
    // The lookup comes first as the check of the index, before it is used directly on the array.
    const BoxCell* c = BoxSetCell(set, i);
    if (c == nullptr) return -1;
    set->cells[i].active = active;
    return 0;
  });
}

// Each function's count must agree with its signature and with the Args size in its native:
// MBOXprojection has 3, the point tuple counting as one.
constexpr NativeRecord kKivBox[] = {
    {"SBox", -3, {}, nullptr},
    {"Box", -3, {}, nullptr},
    {"MBOXinit", 2, Native_MBOXinit, "fun [I I] SBox"},
    {"MBOXreset", 1, Native_MBOXreset, "fun [SBox] I"},
    {"MBOXend", 1, Native_MBOXend, "fun [SBox] I"},
    {"MBOXload", 2, Native_MBOXload, "fun [SBox S] I"},
    {"MBOXprojection", 3, Native_MBOXprojection, "fun [SBox [I I I] I] [Box [I I I]]"},
    {"MBOXmove", 4, Native_MBOXmove, "fun [SBox Box [I I I] I] [Box [I I I]]"},
    {"MBOXcenter", 2, Native_MBOXcenter, "fun [SBox Box] [I I I]"},
    {"MBOXbyNum", 2, Native_MBOXbyNum, "fun [SBox I] Box"},
    {"MBOXactivate", 2, Native_MBOXactivate, "fun [SBox Box] I"},
    {"MBOXdesactivate", 2, Native_MBOXdesactivate, "fun [SBox Box] I"},
    {"MBOXsize", 2, Native_MBOXsize, "fun [SBox Box] I"},
    {"MBOXnumber", 2, Native_MBOXnumber, "fun [SBox Box] I"},
    {"MBOXcreate", 3, Native_MBOXcreate, "fun [Chn I I] SBox"},
    {"MBOXdestroy", 1, Native_MBOXdestroy, "fun [SBox] I"},
};

// Runs when the kernel ends an object of this type and frees the storage behind its value; the
// value block itself stays.
int ReleaseBoxSetObject(Machine* m, int32_t, Value sbox) {
  const int32_t* w = Words(m, sbox);
  LogKiv(LogInfo, "desallocMbox %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(w)));
  Release(m, sbox);
  return 0;
}

}  // namespace

int RegisterKivBoxPackage(Machine* m) {
  MachineInterface* k = KivKernel();
  const int r = PackageRegisterRows(k, m, "KivBox", kKivBox, std::size(kKivBox));
  g_box_type = k->ObjectTypeRegister(0, 0, ReleaseBoxSetObject, "OBJTYPEBOXSW");
  g_box_counter = 0;
  return r;
}

int Native_MBOXinit(Machine* m) {
  Args args{m, 2};
  if (args.Nil(0) || args.Nil(1)) return args.Answer(kNil);
  const int r = PushNewSet(m, args.Int(0), args.Int(1));
  // Result 1 needs no case of its own: the nil on the stack top becomes the answer.
  if (r < 0) return -1;
  return args.Answer(KivKernel()->StackPull(m));
}

int Native_MBOXcreate(Machine* m) {
  Args args{m, 3};
  MachineInterface* k = KivKernel();
  if (args.Nil(0) || args.Nil(1) || args.Nil(2)) return args.Answer(kNil);
  // Read now, because the stack cut below drops both numbers.
  const int32_t cells = args.Int(1), links = args.Int(2);
  // [channel, set] for the object, the set on top.
  k->StackSetTop(m, k->StackGetTop(m) + 2);
  const int r = PushNewSet(m, cells, links);
  if (r < 0) return -1;
  if (r > 0) {
    // Takes off the nil that stands for the set, leaving only the channel for the one-argument
    // answer.
    k->StackPull(m);
    return Args{m, 1}.Answer(kNil);
  }
  const int created = k->ObjectCreate(m, g_box_type, g_box_counter++, -1, 0);
  // A set no object holds would never be released.
  if (created != 0) Release(m, k->StackPeek(m, 0));
  return created;
}

int Native_MBOXdestroy(Machine* m) {
  Args args{m, 1};
  if (Words(m, args[0]) == nullptr) return args.Answer(kNil);
  // Ends the object, whose type callback frees the storage; MBOXend instead frees the storage and
  // leaves the object alone.
  KivKernel()->ObjectDestroyByValue(m, g_box_type, args[0]);
  return args.Answer(IntValue(0));
}

int Native_MBOXreset(Machine* m) {
  Args args{m, 1};
  BoxSet set;
  if (!SetOf(m, args[0], &set)) return args.Answer(kNil);
  BoxSetReset(&set);
  Store(m, args[0], set);
  return args.Answer(IntValue(0));
}

int Native_MBOXend(Machine* m) {
  Args args{m, 1};
  if (Words(m, args[0]) == nullptr) return args.Answer(kNil);
  Release(m, args[0]);
  return args.Answer(IntValue(0));
}

int Native_MBOXload(Machine* m) {
  Args args{m, 2};
  BoxSet set;
  if (!SetOf(m, args[0], &set) || args.Nil(1)) return args.Answer(kNil);
  // A copy of its own, so the loader does not depend on the script block staying in place.
  const std::string text = KivKernel()->StringData(m, RefBlock(args[1]));
  const int r = BoxSetLoad(&set, text.c_str());
  // Done whatever the result, so that changed counts or storage given up during the load reach the
  // value.
  Store(m, args[0], set);
  return args.Answer(IntValue(r));
}

int Native_MBOXprojection(Machine* m) {
  Args args{m, 3};
  BoxSet set;
  float p[3], q[3];
  if (!SetOf(m, args[0], &set) || !ReadPoint(m, args[1], p) || args.Nil(2)) return args.Answer(kNil);
  // The point in q is used only for a cell of 0 or more; AnswerCellPoint tests that before reading
  // it.
  const int32_t cell = BoxSetProject(&set, q, p, static_cast<float>(args.Int(2)));
  return AnswerCellPoint(m, args, cell, q);
}

int Native_MBOXmove(Machine* m) {
  Args args{m, 4};
  BoxSet set;
  float p[3];
  if (!SetOf(m, args[0], &set) || args.Nil(1) || !ReadPoint(m, args[2], p) || args.Nil(3)) return args.Answer(kNil);
  // The same array carries the requested point in and the answered point out.
  const int32_t cell = BoxSetMove(&set, args.Int(1), p, static_cast<float>(args.Int(3)));
  return AnswerCellPoint(m, args, cell, p);
}

int Native_MBOXcenter(Machine* m) {
  Args args{m, 2};
  BoxSet set;
  if (!SetOf(m, args[0], &set) || args.Nil(1)) return args.Answer(kNil);
  const BoxCell* c = BoxSetCell(&set, args.Int(1));
  if (c == nullptr) return args.Answer(kNil);
  return args.AnswerTuple({Truncated(c->centre[0]), Truncated(c->centre[1]), Truncated(c->centre[2])});
}

// Turns a cell's id into its index, the form in which scripts hold a Box; MBOXnumber goes the
// other way.
int Native_MBOXbyNum(Machine* m) {
  return CellQuery(m, [](BoxSet* set, int32_t id) { return BoxSetFindId(set, id); });
}

int Native_MBOXactivate(Machine* m) { return SetActive(m, 1); }
int Native_MBOXdesactivate(Machine* m) { return SetActive(m, 0); }

int Native_MBOXsize(Machine* m) {
  return CellQuery(m, [](BoxSet* set, int32_t i) {
    const BoxCell* c = BoxSetCell(set, i);
    return c != nullptr ? SaturatedInt(c->size) : -1;
  });
}

int Native_MBOXnumber(Machine* m) {
  return CellQuery(m, [](BoxSet* set, int32_t i) {
    const BoxCell* c = BoxSetCell(set, i);
    // A cell whose id is -1 answers nil, just as a missing cell does.
    return c != nullptr ? c->id : -1;
  });
}
