/*
 * Finds PNG icons by searching the XDG data folders afresh on each call. For a program, the
 * command is cut to its first word, a desktop entry that matches it supplies an icon name, and the
 * theme search turns that name into a file. A file's type skips the entries and asks the theme for
 * one of two generic names. An empty string stands for "not found" at every stage and passes
 * through to the caller.
 */
#include "platform/shell/icons.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// The data folders in look-up order: the user's, then the system's.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* user = std::getenv("HOME");
  // A variable that is set but empty counts as unset, here and for the system list below.
  if (home != nullptr && home[0] != 0)
    dirs.push_back(home);
  else if (user != nullptr && user[0] != 0)
    dirs.push_back(std::string(user) + "/.local/share");
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::string list = system != nullptr && system[0] != 0 ? system : "/usr/local/share:/usr/share";
  // Splits at the colons and skips empty parts: "/a::/b" gives "/a" and "/b". After the last part,
  // at becomes the list's size plus one, which ends the loop.
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) dirs.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return dirs;
}

// stat follows symbolic links, so a link to a regular file counts, as icon themes often use them.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first word of a command line, its quotes taken off.
std::string FirstWord(const std::string& command) {
  size_t at = command.find_first_not_of(" \t");
  if (at == std::string::npos) return {};
  if (command[at] == '"') {
    // A quoted word may hold blanks: "/opt/my app/run" in quotes comes out whole. Without a
    // closing quote the rest of the line is taken.
    size_t end = command.find('"', at + 1);
    return command.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  // With no blank after the word, the length is still larger than what remains, and substr stops
  // at the end.
  return command.substr(at, command.find_first_of(" \t", at) - at);
}

// The Icon key of the entry when its Exec runs the program or the file is
// named after it; empty otherwise.
std::string IconOfEntry(const std::string& file, const std::string& program) {
  std::ifstream in(file);
  std::string line, icon, exec;
  bool main_group = false;
  while (std::getline(in, line)) {
    // Only the main group counts. Action groups in the same file have Exec and Icon keys of their
    // own, which would otherwise replace the entry's.
    if (!line.empty() && line[0] == '[') main_group = line == "[Desktop Entry]";
    if (!main_group) continue;
    if (line.rfind("Icon=", 0) == 0) icon = line.substr(5);
    if (line.rfind("Exec=", 0) == 0) exec = FirstWord(line.substr(5));
  }
  std::string stem = BaseName(file);
  // The caller passes only names longer than eight characters that end in ".desktop", so the
  // subtraction cannot wrap.
  stem = stem.substr(0, stem.size() - 8);  // ".desktop"
  // Comparing base names lets Exec=editor match /usr/bin/editor, and the reverse.
  bool runs = !exec.empty() && (exec == program || BaseName(exec) == BaseName(program));
  return runs || stem == BaseName(program) ? icon : std::string();
}

// The first folder with a usable entry wins, so the user's entries come before the system's. A
// matching entry without an Icon does not end the search. Within one folder the order is that of
// readdir, which is not sorted.
std::string EntryIcon(const std::string& program) {
  for (const std::string& dir : DataDirs()) {
    std::string folder = dir + "/applications";
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) continue;
    std::string icon;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
      icon = IconOfEntry(folder + "/" + name, program);
      if (!icon.empty()) break;
    }
    // The inner loop leaves by break, not by return, so that the directory is closed on both ways
    // out.
    closedir(d);
    if (!icon.empty()) return icon;
  }
  return {};
}

// The PNG of the themed icon by name: hicolor first, then the other themes,
// the cursor's size first.
std::string ThemeIcon(const std::string& name) {
  if (name.empty()) return {};
  // An entry may name its icon by absolute path; that file is used as it is, or not at all when it
  // is no PNG.
  if (name[0] == '/')
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 && IsFile(name) ? name : "";
  static const char* const kSizes[] = {"32x32", "48x48", "24x24", "64x64", "16x16", "128x128", "256x256"};
  static const char* const kContexts[] = {"apps", "mimetypes", "legacy"};
  // The folder is the outermost choice, then theme, size and context. An icon of another theme in
  // the user's folder therefore comes before hicolor in a system folder, and a 32x32 one before a
  // 48x48 one in the same theme.
  for (const std::string& dir : DataDirs()) {
    std::vector<std::string> themes{"hicolor"};
    if (DIR* d = opendir((dir + "/icons").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && std::string(e->d_name) != "hicolor") themes.push_back(e->d_name);
      closedir(d);
    }
    for (const std::string& theme : themes)
      for (const char* size : kSizes)
        for (const char* context : kContexts) {
          std::string file = dir + "/icons/" + theme + "/" + size + "/" + context + "/" + name + ".png";
          if (IsFile(file)) return file;
        }
    // Pixmaps have no theme or size and are tried after all the themes of the same data folder.
    std::string pixmap = dir + "/pixmaps/" + name + ".png";
    if (IsFile(pixmap)) return pixmap;
  }
  return {};
}

}  // namespace

std::string ProgramIconFile(const std::string& program, int n) {
  if (n != 0) return {};
  return ThemeIcon(EntryIcon(FirstWord(program)));
}

std::string FileTypeIconFile(const std::string& path) {
  std::string file = FirstWord(path);
  // The regular-file test is needed because access also grants X_OK for a directory that may be
  // searched.
  bool executable = IsFile(file) && access(file.c_str(), X_OK) == 0;
  return ThemeIcon(executable ? "application-x-executable" : "text-x-generic");
}
