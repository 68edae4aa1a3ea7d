// The desktop entry: the program's path as an Exec word by the desktop-entry quoting rules, and its
// installation, which runs the desktop's tools only when the entry was missing or differed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Quenlock/Shell/DesktopEntry.h"
#include "tests/Quenlock/Shell/shell_fixtures.h"

using namespace quenlock;
namespace fs = std::filesystem;

namespace {

TEST(DesktopEntries, ProgramPathsBecomeOneExecWord) {
    const struct {
        std::string path;
        std::optional<std::string> word;
    } cases[] = {
        {"/usr/bin/Quenlock", "/usr/bin/Quenlock"},
        {"/opt/My Apps/Quenlock", R"("/opt/My Apps/Quenlock")"},
        {"/opt/100%/Quenlock", R"("/opt/100%%/Quenlock")"},
        {"/opt/a\"b$c`d/Quenlock", R"("/opt/a\\"b\\$c\\`d/Quenlock")"},
        {"/opt/back\\slash/Quenlock", R"("/opt/back\\\\slash/Quenlock")"},
        {"/opt/line\nbreak/Quenlock", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(desktopExecWord(c.path), c.word) << c.path;
}

class RecordingRunner final : public hearthcore::CommandRunner {
public:
    int run(const std::string &program, const std::vector<std::string> &arguments) override {
        std::string call = fs::path(program).filename().string();
        for (const auto &argument : arguments) call += " " + argument;
        calls.push_back(call);
        return 0;
    }
    std::vector<std::string> calls;
};

TEST(DesktopEntries, InstalledWithThisProgramAndRegisteredOnlyWhenItChanged) {
    hearthcore::desktop::testApplication();
    TemporaryFolder home("ql-entry");
    const fs::path tool = home.path() / "tool";
    std::ofstream(tool) << "";
    auto runner = std::make_shared<RecordingRunner>();
    DesktopEntryInstallation installation{home.path() / "applications", "/opt/My Apps/Quenlock", runner, tool, tool};

    EXPECT_EQ(installation.install(), DesktopEntryInstallation::Outcome::installed);
    const fs::path entry = home.path() / "applications/quenlock.desktop";
    std::stringstream text;
    text << std::ifstream(entry).rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"/opt/My Apps/Quenlock\" %u\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\nMimeType=x-scheme-handler/quenlock;\n"), std::string::npos);
    EXPECT_EQ(runner->calls, (std::vector<std::string>{"tool -q " + (home.path() / "applications").string(),
                                                       "tool default quenlock.desktop x-scheme-handler/quenlock"}));
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate '" + entry.string() + "'").c_str()), 0);
    }

    runner->calls.clear();
    EXPECT_EQ(installation.install(), DesktopEntryInstallation::Outcome::unchanged);
    EXPECT_TRUE(runner->calls.empty()) << "a handler the user chose since is left alone";

    installation.program = "/usr/bin/Quenlock";  // the app was moved
    EXPECT_EQ(installation.install(), DesktopEntryInstallation::Outcome::installed);
    EXPECT_EQ(runner->calls.size(), 2u);

    installation.program = "/opt/bad\npath";
    std::string error;
    EXPECT_EQ(installation.install(&error), DesktopEntryInstallation::Outcome::failed);
    EXPECT_NE(error.find("cannot stand in an Exec line"), std::string::npos);
}

}  // namespace
