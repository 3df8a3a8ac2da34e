/*
 * Checks the registry kept in a file, the entries that open a suffix or protocol with the
 * launcher, the splitting of program paths, and the list of external programs that goes with
 * ext.ini. ReadExtIni fills the list from the file and from program folders, FindExternalProgram
 * reads it, and the ExtIni edit functions change list and file together. The fixture points the
 * store, the program folders and the current directory at a temporary folder and empties the list
 * before and after each test.
 */
#include "win/registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "win/external_programs.h"
#include "win/settings.h"

namespace {

namespace fs = std::filesystem;

// The store, the program menu and the current directory in a temporary folder.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vesk-registration-" + std::to_string(getpid()));
    fs::create_directories(root_ / "start");
    // The registry file is placed below the first folder and the applications folder is looked up
    // below the second, so the tests leave the user's own files alone. Both must be set before the
    // test makes its first registry or ext.ini call.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    saved_directory_ = Settings().current_directory;
    Settings().current_directory = (root_ / "start").string();
    Settings().launcher_path = "/opt/vesk/krywin";
    ExternalProgramsFree();
  }
  void TearDown() override {
    ExternalProgramsFree();
    Settings().current_directory = saved_directory_;
    fs::remove_all(root_);
  }
  void Write(const fs::path& name, const std::string& text) {
    // Creating the parent folders lets a test write to a nested path directly, and writing to an
    // existing name replaces the file.
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  std::string Read(const fs::path& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The marker tells a missing value from an empty one, which several cases expect.
  std::string Get(const std::string& key, const char* name = nullptr) {
    return RegistryGet(RegistryRoot::ClassesRoot, key, name).value_or("<none>");
  }
  fs::path root_;
  std::string saved_directory_;
};

TEST_F(RegistrationTest, StoreKeepsValuesAcrossKeysAndCase) {
  EXPECT_EQ(RegistryFile(), (root_ / "config/vesk/registry").string());
  EXPECT_FALSE(RegistryGet(RegistryRoot::CurrentUser, "a\\b", nullptr));
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, "Soft\\Vesk", "Path", "x y\nz"));
  // The length is given because the first byte is zero and would otherwise end the string at once.
  ASSERT_TRUE(RegistrySetBinary(RegistryRoot::CurrentUser, "Soft\\Vesk", "Bytes", std::string("\0\1", 2)));
  // Key and value names that differ only in case mean the same entry, so this replaces the earlier
  // text instead of adding a second value.
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, "soft\\vesk", "path", "new"));
  EXPECT_EQ(RegistryGet(RegistryRoot::CurrentUser, "SOFT\\VESK", "PATH"), "new");
  EXPECT_EQ(RegistryGet(RegistryRoot::CurrentUser, "Soft\\Vesk", "Bytes"), std::string("\0\1", 2));
  // Soft was never written itself; it exists because a key below it does.
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "Soft"));
  // The roots are apart, and a key with no default value has none.
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::ClassesRoot, "Soft\\Vesk"));
  EXPECT_FALSE(RegistryGet(RegistryRoot::CurrentUser, "Soft\\Vesk", nullptr));
  // An empty name stands for the default value, just as a null name does when reading. Once
  // stored, an empty default differs from having none.
  ASSERT_TRUE(RegistrySetString(RegistryRoot::CurrentUser, "Soft\\Vesk", "", ""));
  EXPECT_EQ(RegistryGet(RegistryRoot::CurrentUser, "Soft\\Vesk", nullptr), "");
}

TEST_F(RegistrationTest, SuffixAndProtocolOpenWithTheLauncher) {
  ASSERT_EQ(RegisterSuffix(".vsk", "vesk_file"), 0);
  ASSERT_EQ(RegisterProtocol("vesk"), 0);
  const struct {
    const char* key;
    const char* name;
    std::string value;
  } cases[] = {
      {".vsk", nullptr, "vesk_file"},
      {"vesk_file", nullptr, "Script VESK"},
      {"vesk_file\\DefaultIcon", nullptr, "/opt/vesk/krywin,0"},
      {"vesk_file\\shell\\open", nullptr, ""},
      {"vesk_file\\shell\\open\\command", nullptr, "\"/opt/vesk/krywin\" \"%1\""},
      {"vesk", nullptr, "URL : Protocol VESK"},
      {"vesk", "EditFlags", std::string("\x02\x00\x00\x00", 4)},
      {"vesk", "URL Protocol", ""},
      {"vesk\\DefaultIcon", nullptr, "/opt/vesk/krywin,0"},
      {"vesk\\shell\\open\\command", nullptr, "\"/opt/vesk/krywin\" %1"},
  };
  // The suffix names a class, and the class carries the icon and the open command. That command
  // quotes its %1, while the protocol's does not.
  for (const auto& c : cases) EXPECT_EQ(Get(c.key, c.name), c.value) << c.key;
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::ClassesRoot, "vesk_file\\shell"));
}

TEST(SplitFileNameTest, NameAndExtension) {
  const struct {
    const char* path;
    const char* name;
    const char* extension;
  } cases[] = {
      {"C:\\progs\\edit.EXE", "edit", "EXE"},
      {"/usr/bin/a.b.lnk", "a.b", "lnk"},
      {"tool.exe", "tool", "exe"},
      {"/dir.d/noext", "", ""},
      {"README", "", ""},
      {"dir/.exe", "", "exe"},
  };
  for (const auto& c : cases) {
    // The starting marks show that both results are written even when they are empty. A path
    // without an extension gives no name either, and a dot in a folder name does not count as one.
    std::string name = "?", extension = "?";
    SplitFileName(c.path, &name, &extension);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
}

TEST_F(RegistrationTest, ExtIniFillsTheProgramList) {
  Write("data/applications/Tools/Editor.exe", "");
  Write("data/applications/Tools/Viewer.LNK", "");
  Write("data/applications/Tools/notes.txt", "");
  Write("data/applications/Tools/.lnk", "");       // a file name of 4 characters
  Write("data/applications/Tools/Sub.exe/x", "");  // a folder
  Write("data/applications/Other/Hidden.exe", "");
  Write("start/ext.ini",
        "[office]\n"
        "prog Tools\n"
        "prog ../applications/Other\n"
        "exe calc /usr/bin/calc\\ --big\n"
        "exe calc /usr/bin/other\n"
        "delexe Viewer\n"
        "[games]\n"
        "exe calc /usr/games/calc\n");
  // The folder line adds files ending in exe or lnk in either case, delexe then takes Viewer out
  // again, and the path that climbs out to Other adds nothing. Of the two calc lines in one
  // section, the first stays.
  ASSERT_EQ(ReadExtIni(), 0);
  const ExternalProgramEntry* editor = FindExternalProgram("office", "Editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(std::string(editor->command), (root_ / "data/applications/Tools/Editor.exe").string());
  EXPECT_EQ(FindExternalProgram("office", "Viewer"), nullptr);
  EXPECT_EQ(FindExternalProgram("office", "notes"), nullptr);
  EXPECT_EQ(FindExternalProgram("office", ""), nullptr);
  EXPECT_EQ(FindExternalProgram("office", "Sub"), nullptr);
  EXPECT_EQ(FindExternalProgram("office", "Hidden"), nullptr);
  // In the file a backslash before a space keeps the space inside the command, and the stored
  // command no longer has the backslash.
  EXPECT_STREQ(FindExternalProgram("office", "calc")->command, "/usr/bin/calc --big");
  EXPECT_STREQ(FindExternalProgram("games", "calc")->command, "/usr/games/calc");
  // Without a section the first match in the list is taken, here the one from office. Section
  // names, unlike file extensions, are matched with their case.
  EXPECT_STREQ(FindExternalProgram(nullptr, "calc")->command, "/usr/bin/calc --big");
  EXPECT_EQ(FindExternalProgram("Office", "calc"), nullptr);
}

TEST_F(RegistrationTest, ExtIniEditsRewriteTheSection) {
  Write("data/applications/Tools/Viewer.lnk", "");
  Write("start/ext.ini",
        "[office]\n"
        "prog Tools\n"
        "exe calc /usr/bin/calc\n"
        "\n"
        "[games]\n"
        "exe chess /usr/games/chess\n");
  ASSERT_EQ(ReadExtIni(), 0);
  std::string viewer = (root_ / "data/applications/Tools/Viewer.lnk").string();
  EXPECT_EQ(ExtIniAddProgram("office", "/opt/my tools/Edit.EXE"), 0);
  EXPECT_EQ(ExtIniDeleteProgram("office", "calc"), 0);
  EXPECT_EQ(ExtIniDeleteProgram("office", "Viewer"), 0);
  EXPECT_EQ(ExtIniAddProgram("new", "/bin/run.exe"), 0);
  // calc had a line of its own, so deleting it removes that line. Viewer comes from the scanned
  // folder and would return at the next read, so it needs a delexe line instead. The rewritten
  // section loses its blank line, games stays as it was, and the unknown section is added at the
  // end.
  EXPECT_EQ(Read("start/ext.ini"),
            "[office]\n"
            "prog Tools\n"
            "exe Edit /opt/my\\ tools/Edit.EXE\n"
            "delexe Viewer\n"
            "[games]\n"
            "exe chess /usr/games/chess\n"
            "[new]\n"
            "exe run /bin/run.exe\n");
  EXPECT_STREQ(FindExternalProgram("office", "Edit")->command, "/opt/my tools/Edit.EXE");
  EXPECT_EQ(FindExternalProgram("office", "calc"), nullptr);
  EXPECT_EQ(FindExternalProgram("office", "Viewer"), nullptr);
  // Adding a deleted program back only drops its delexe line.
  EXPECT_EQ(ExtIniAddProgram("office", viewer.c_str()), 0);
  EXPECT_EQ(Read("start/ext.ini").find("Viewer"), std::string::npos);
  // The file reads back as the list stands.
  ExternalProgramsFree();
  ASSERT_EQ(ReadExtIni(), 0);
  EXPECT_STREQ(FindExternalProgram("office", "Edit")->command, "/opt/my tools/Edit.EXE");
  EXPECT_STREQ(FindExternalProgram("office", "Viewer")->command, viewer.c_str());
  EXPECT_STREQ(FindExternalProgram("new", "run")->command, "/bin/run.exe");
  EXPECT_EQ(FindExternalProgram("office", "calc"), nullptr);
}

TEST_F(RegistrationTest, ExtIniRefusalsLeaveTheFile) {
  // Without a file to record it in, the program must not enter the list either, or the two would
  // disagree.
  EXPECT_EQ(ExtIniAddProgram("office", "/bin/tool.exe"), 1);  // no ext.ini
  EXPECT_EQ(FindExternalProgram("office", "tool"), nullptr);
  const std::string text = "[office]\nexe calc /usr/bin/calc\n";
  Write("start/ext.ini", text);
  ASSERT_EQ(ReadExtIni(), 0);
  std::string spaced_folder = "/";
  // Builds a path with 400 spaces. It is 807 characters long as it stands, but escaping adds a
  // backslash for each space and makes it 1207.
  for (int i = 0; i < 400; i++) spaced_folder += " d";
  const std::string too_long = spaced_folder + "/p.exe";  // fits the list, not a line once escaped
  // In order: an extension that is not a program's, an empty name, a name the section already has,
  // and a line that would be too long.
  const char* refused[] = {"/bin/notes.txt", "/bin/.exe", "/usr/bin/calc.exe", too_long.c_str()};
  for (const char* path : refused) EXPECT_EQ(ExtIniAddProgram("office", path), 1) << path;
  // Written as it is, this section name would close its bracket early and put a line of its own
  // into the file.
  EXPECT_EQ(ExtIniAddProgram("a]\nexe x", "/bin/x.exe"), 1);
  EXPECT_EQ(ExtIniDeleteProgram("office", "tool"), 1);
  // calc exists only in office, so deleting it from another section is refused.
  EXPECT_EQ(ExtIniDeleteProgram("games", "calc"), 1);
  EXPECT_EQ(Read("start/ext.ini"), text);
  EXPECT_EQ(FindExternalProgram("office", "p"), nullptr);
  // A line too long to read back is never rewritten away.
  Write("start/ext.ini", text + "exe long " + std::string(1100, 'x') + "\n");
  EXPECT_EQ(ExtIniDeleteProgram("office", "calc"), 1);
  // The refused deletion leaves the list alone as well, so memory and file still agree.
  EXPECT_NE(FindExternalProgram("office", "calc"), nullptr);
}

TEST_F(RegistrationTest, ExternalProgramLimits) {
  // A name of exactly kExternalNameSize characters is already too long, for adding as well as for
  // removing.
  std::string long_name(kExternalNameSize, 'n');
  EXPECT_EQ(ExternalProgramAdd(true, "s", long_name.c_str(), "c"), -1);
  EXPECT_EQ(ExternalProgramRemove("s", long_name.c_str()), -1);
  EXPECT_EQ(ExternalProgramAdd(true, "s", "first", "1"), 0);
  EXPECT_EQ(ExternalProgramAdd(false, "s", "front", "0"), 0);
  EXPECT_EQ(ExternalProgramAdd(true, "t", "front", "2"), 0);
  // Two sections hold the same name. A search without a section finds the one in s until it is
  // removed, and then the one in t shows.
  EXPECT_STREQ(FindExternalProgram(nullptr, "front")->command, "0");
  EXPECT_EQ(ExternalProgramRemove("s", "front"), 0);
  EXPECT_STREQ(FindExternalProgram(nullptr, "front")->command, "2");
}

}  // namespace
