/*
 * Keeps a case-insensitive set of keys and values in one text file and holds no copy of it between
 * calls. Each read or write takes store_mutex and parses the whole file into a map; a write then
 * changes that map through Create and saves all of it before the lock is released. The lock thus
 * covers load, change and save together, so threads of this process do not overwrite each other's
 * changes.
 */
#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// The name keeps the spelling of the last write; look-ups go by the lower-case key of the map that
// holds it.
struct Data {
  char type;  // 's' text, 'b' binary
  std::string name;
  std::string bytes;
};

// The path keeps the spelling it was first created with. An empty path also marks an entry that
// the map has just made, which is how Create knows to fill it in.
struct Key {
  std::string path;
  std::map<std::string, Data> values;  // by lower-case name
};

// By root letter and lower-case path.
using Store = std::map<std::string, Key>;

std::mutex store_mutex;

// Folds byte by byte. The lambda takes unsigned char because tolower is undefined for the negative
// values a plain char can give above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// These names are part of the file format as well as of the map's ids, so changing one loses sight
// of stored keys. They must hold no ':', where Save cuts the id.
const char* RootName(RegistryRoot root) { return root == RegistryRoot::ClassesRoot ? "HKCR" : "HKCU"; }

// Two digits for each byte keep spaces and line breaks out of the file's words: "A" and a line
// feed become "410a".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> Unhex(const std::string& text) {
  if (text == "-") return std::string();
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end;
    std::string pair = text.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character that is no hex digit, so a pair such as "4g" rejects the
    // whole text.
    if (*end != 0) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

// The dash holds the place of an empty text: reading with >> skips blanks, so an empty name would
// otherwise let the bytes slip into its position.
std::string HexWord(const std::string& bytes) { return bytes.empty() ? "-" : Hex(bytes); }

// Lines "K root hex(path)" begin a key; "V type hex(name) hex(bytes)" give
// its values ("-" for an empty text). Lines that do not parse are skipped.
Store Load() {
  Store store;
  // A file that cannot be opened yields no lines, so the first use starts from an empty store.
  std::ifstream in(RegistryFile());
  std::string line;
  // The key that the following V lines belong to. The pointer stays valid while more keys are
  // added, because a std::map does not move its elements.
  Key* current = nullptr;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag, a, b, c;
    words >> tag >> a >> b >> c;
    if (tag == "K") {
      std::optional<std::string> path = Unhex(b);
      // A path that does not decode clears current, so the values below it are dropped and not
      // given to the key before. A repeated key adds to the entry already there.
      current = path ? &store[a + ":" + Lower(*path)] : nullptr;
      if (current) current->path = *path;
    } else if (tag == "V" && current != nullptr && a.size() == 1) {
      std::optional<std::string> name = Unhex(b), bytes = Unhex(c);
      if (name && bytes) current->values[Lower(*name)] = {a[0], *name, *bytes};
    }
  }
  return store;
}

// Whole and through a rename, so that another process never reads half a store.
bool Save(const Store& store) {
  std::filesystem::path file = RegistryFile();
  std::error_code ec;
  // A failure here needs no test of its own: without the folder the stream below does not open,
  // and Save returns false.
  std::filesystem::create_directories(file.parent_path(), ec);
  // The temporary file lies beside the real one because a rename replaces a file in one step only
  // within a file system. The process id keeps two processes from writing the same temporary file.
  std::filesystem::path temporary = file.string() + "." + std::to_string(getpid());
  {
    // The stream lives in its own block so that it is flushed and closed before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [id, key] : store) {
      // The id gives only the root, "HKCU" from "HKCU:software"; the path comes from the key,
      // which still has its upper case.
      out << "K " << id.substr(0, id.find(':')) << " " << HexWord(key.path) << "\n";
      for (const auto& [lower, data] : key.values)
        out << "V " << data.type << " " << HexWord(data.name) << " " << HexWord(data.bytes) << "\n";
    }
    // Returning before the rename leaves the previous store as it was.
    if (!out) return false;
  }
  std::filesystem::rename(temporary, file, ec);
  return !ec;
}

// The key and its parents exist afterwards.
Key& Create(Store& store, RegistryRoot root, const std::string& path) {
  // Each backslash ends one parent: for "a\b\c" the loop makes "a" and "a\b", and the full path
  // follows after it. Existing keys keep their values and spelling.
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    Key& parent = store[std::string(RootName(root)) + ":" + Lower(path.substr(0, at))];
    if (parent.path.empty()) parent.path = path.substr(0, at);
  }
  Key& key = store[std::string(RootName(root)) + ":" + Lower(path)];
  if (key.path.empty()) key.path = path;
  return key;
}

// Replaces a value of the same name together with its type and spelling. A null name becomes the
// empty one, the key's default value.
bool Set(RegistryRoot root, const std::string& key, const char* name, char type, const std::string& bytes) {
  std::lock_guard lock(store_mutex);
  Store store = Load();
  std::string n = name != nullptr ? name : "";
  Create(store, root, key).values[Lower(n)] = {type, n, bytes};
  return Save(store);
}

}  // namespace

std::string RegistryFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute path is accepted; a relative or empty setting falls back to the home folder,
  // and without HOME to the current directory.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : ".") + "/.config";
  }
  return base + "/vesk/registry";
}

bool RegistryCreateKey(RegistryRoot root, const std::string& key) {
  std::lock_guard lock(store_mutex);
  Store store = Load();
  Create(store, root, key);
  return Save(store);
}

bool RegistrySetString(RegistryRoot root, const std::string& key, const char* name, const std::string& text) {
  return Set(root, key, name, 's', text);
}

bool RegistrySetBinary(RegistryRoot root, const std::string& key, const char* name, const std::string& bytes) {
  return Set(root, key, name, 'b', bytes);
}

// The stored type is not reported, so a text and a binary value read alike. An existing empty
// value gives an empty string, which differs from nothing.
std::optional<std::string> RegistryGet(RegistryRoot root, const std::string& key, const char* name) {
  std::lock_guard lock(store_mutex);
  Store store = Load();
  auto k = store.find(std::string(RootName(root)) + ":" + Lower(key));
  if (k == store.end()) return std::nullopt;
  auto v = k->second.values.find(Lower(name != nullptr ? name : ""));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.bytes;
}

bool RegistryKeyExists(RegistryRoot root, const std::string& key) {
  std::lock_guard lock(store_mutex);
  Store store = Load();
  return store.count(std::string(RootName(root)) + ":" + Lower(key)) != 0;
}
