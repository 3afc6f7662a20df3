// The autostart entry: written for the running program as the desktop reads it, off
// again when removed, and the only command the page has for it takes no path or text.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "services/autostart.hpp"

using namespace orvella;
using nlohmann::json;

namespace {

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = g_dir_make_tmp("orvella-autostart-XXXXXX", nullptr); }
  void TearDown() override {
    g_autofree char* quoted = g_shell_quote(dir_.c_str());
    const std::string command = std::string("rm -rf ") + quoted;
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string dir_;
};

// The program's path as a desktop takes it back out of Exec: the key file's string
// escapes, the field code "%%", then the quoting rule (a shell's double quotes).
std::string exec_program(const std::string& entry_path) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(file, entry_path.c_str(), G_KEY_FILE_NONE, nullptr));
  g_autofree char* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr);
  if (!exec) return "<no Exec>";
  std::string line;
  for (const char* c = exec; *c; ++c) {
    if (c[0] == '%' && c[1] == '%') ++c;
    else if (c[0] == '%') return "<a field code>";
    line += *c;
  }
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  if (!g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr) || argc != 1) return "<not one argument>";
  return argv[0];
}

TEST_F(Autostart, WritesAnEntryTheDesktopStartsAndRemovesIt) {
  // Paths a user's build may have: spaces, quotes, a dollar, a backslash, a percent sign.
  for (const std::string name : {"orvella", "my player", "say \"hi\" $HOME", "back\\slash", "100% radio"}) {
    const std::string folder = dir_ + "/bin";
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string program = folder + "/" + name;
    std::ofstream(program) << "#!/bin/sh\n";
    g_chmod(program.c_str(), 0700);

    const std::string path = services::autostart_path(dir_ + "/config");
    EXPECT_EQ(path, dir_ + "/config/autostart/net.orvella.desktop");
    EXPECT_FALSE(services::autostart_enabled(path));
    ASSERT_TRUE(services::set_autostart(path, true, program)) << name;
    EXPECT_TRUE(services::autostart_enabled(path)) << name;
    EXPECT_EQ(exec_program(path), program) << name;
    struct stat info {};
    ASSERT_EQ(g_stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(g_stat((dir_ + "/config/autostart").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_TRUE(services::set_autostart(path, false, program));
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(services::autostart_enabled(path));
    // Removing what is not there is no failure.
    EXPECT_TRUE(services::set_autostart(path, false, program));
  }
}

TEST_F(Autostart, AnEntryTheSessionSwitchedOffCountsAsOff) {
  const std::string path = services::autostart_path(dir_);
  ASSERT_TRUE(services::set_autostart(path, true, "/usr/bin/orvella"));
  for (const auto& [line, on] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"Hidden=true\n", false}, {"X-GNOME-Autostart-enabled=false\n", false}}) {
    std::string text = services::autostart_entry("/usr/bin/orvella");
    text.replace(text.find("X-GNOME-Autostart-enabled=true\n"), 31, line);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));
    EXPECT_EQ(services::autostart_enabled(path), on) << line;
  }
}

TEST_F(Autostart, RefusesAProgramPathThatWouldAddALine) {
  const std::string path = services::autostart_path(dir_);
  const Status set = services::set_autostart(path, true, "/tmp/x\nExec=/bin/evil");
  ASSERT_FALSE(set);
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
}

TEST(AutostartCommands, TakeOnlyOnOrOff) {
  bridge::Dispatcher dispatcher;
  services::add_autostart_commands(dispatcher);
  EXPECT_EQ(dispatcher.commands(), (std::vector<std::string>{"autostart.isEnabled", "autostart.setEnabled"}));
  const bridge::Caller page{"main", "app://main/index.html"};
  // Refused before anything is written: the answer comes at once, not from the worker.
  for (const json& args : {json::object(), json{{"enabled", "yes"}},
                           json{{"enabled", true}, {"path", "/tmp/x.desktop"}},
                           json{{"enabled", true}, {"exec", "/bin/sh"}}}) {
    std::optional<Result<json>> answer;
    const json message = {{"cmd", "autostart.setEnabled"}, {"args", args}};
    dispatcher.dispatch(page, message.dump(), [&](Result<json> r) { answer = std::move(r); });
    ASSERT_TRUE(answer.has_value()) << args.dump();
    ASSERT_FALSE(*answer) << args.dump();
    EXPECT_EQ(answer->error().text, "invalid argument: enabled must be a boolean, and nothing else");
  }
}

}  // namespace
