// Data and log folders for both kinds of build, from a given environment.
#include "support/env.h"
#include "support/temp_dir.h"
#include "utils/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using paths::BuildKind;

// Builds environment lookups from plain maps, so that data_dir_for and log_dir_for can be tried
// for both build kinds without touching the process's own variables. The folders lie under a
// TempDir, and the tests check both the returned text and what was created on disk. The last test
// sets the real variable instead, because get_db_path and get_backup_dir take no lookup. The
// returned function owns its map, so it can outlive this call, and it answers an absent name with
// an empty string.
paths::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) {
        auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    };
}

TEST(Paths, OverrideIsCreatedWithParentsInBothBuilds) {
    for (auto kind : {BuildKind::development, BuildKind::packaged}) {
        TempDir dir;
        const fs::path wanted = dir.path() / "a" / "b" / "data";
        // LOCALAPPDATA is set as well, so the override has a rival; the check that "l" does not
        // exist shows the losing folder was not created on the way.
        const auto env = env_of({{"QUORVEL_DATA_DIR", wanted.string()}, {"LOCALAPPDATA", (dir.path() / "l").string()}});
        EXPECT_EQ(paths::data_dir_for(kind, env), wanted.string());
        EXPECT_TRUE(fs::is_directory(wanted));
        EXPECT_FALSE(fs::exists(dir.path() / "l"));
    }
}

TEST(Paths, PackagedBuildUsesThePerUserFolder) {
    TempDir dir;
    const std::string local = (dir.path() / "local").string();
    const std::string profile = (dir.path() / "profile").string();
    const std::string home = (dir.path() / "home").string();
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string data_dir;
        std::string log_dir;
    } cases[] = {
        {"LOCALAPPDATA", {{"LOCALAPPDATA", local}, {"USERPROFILE", profile}, {"HOME", home}}, local, local},
        {"empty override counts as unset", {{"QUORVEL_DATA_DIR", ""}, {"LOCALAPPDATA", local}, {"HOME", home}}, local, local},
        // The log file falls back to the home folder, never to USERPROFILE.
        {"no LOCALAPPDATA", {{"USERPROFILE", profile}, {"HOME", home}}, profile, home},
        {"only the home folder", {{"HOME", home}}, home, home},
    };
    // The cases drop one variable after another to show the order LOCALAPPDATA, USERPROFILE, HOME
    // for data. With LOCALAPPDATA missing the two results part: data goes to profile/Quorvel, logs
    // to home/Quorvel.
    for (const auto& c : cases) {
        const auto env = env_of(c.env);
        const fs::path expected = fs::path(c.data_dir) / "Quorvel";
        EXPECT_EQ(paths::data_dir_for(BuildKind::packaged, env), expected.string()) << "case: " << c.name;
        EXPECT_TRUE(fs::is_directory(expected)) << "case: " << c.name;
        EXPECT_EQ(paths::log_dir_for(env), (fs::path(c.log_dir) / "Quorvel").string()) << "case: " << c.name;
    }
    // The log folder ignores the data folder override.
    const auto env = env_of({{"QUORVEL_DATA_DIR", (dir.path() / "elsewhere").string()}, {"HOME", home}});
    EXPECT_EQ(paths::log_dir_for(env), (fs::path(home) / "Quorvel").string());
}

// The development run has no folder of its own: without the setting it is
// refused with a message naming it, and the per-user folders stay untouched.
TEST(Paths, DevelopmentRunWithoutTheSettingIsRefused) {
    TempDir dir;
    // The first environment offers usable per-user folders and must still be refused; the second
    // shows that an empty setting is treated like an absent one.
    for (const auto& env : {env_of({{"LOCALAPPDATA", (dir.path() / "local").string()}, {"HOME", dir.path().string()}}),
                            env_of({{"QUORVEL_DATA_DIR", ""}})}) {
        try {
            paths::data_dir_for(BuildKind::development, env);
            ADD_FAILURE() << "a data folder was chosen";
        } catch (const paths::MissingSetting& e) {
            EXPECT_NE(std::string(e.what()).find("QUORVEL_DATA_DIR"), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "local"));
    // HOME was the temporary folder itself, so a fallback to it would have left Quorvel right
    // here.
    EXPECT_FALSE(fs::exists(dir.path() / "Quorvel"));
}

TEST(Paths, FolderThatCannotBeCreatedIsAFailure) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating "data" below it must
    // fail. The temporary stream closes at the end of this statement, before the path is used.
    std::ofstream(dir.path() / "plain-file") << "x";
    const auto env = env_of({{"QUORVEL_DATA_DIR", (dir.path() / "plain-file" / "data").string()}});
    EXPECT_THROW(paths::data_dir_for(BuildKind::development, env), fs::filesystem_error);
    EXPECT_THROW(paths::data_dir_for(BuildKind::packaged, env), fs::filesystem_error);
}

TEST(Paths, ProcessFormsFollowTheEnvironmentOnEveryCall) {
    TempDir dir;
    ScopedEnv data_dir("QUORVEL_DATA_DIR", (dir.path() / "one").string());
    EXPECT_EQ(paths::get_db_path(), (dir.path() / "one" / "quorvel.db").string());
    EXPECT_EQ(paths::get_backup_dir(), (dir.path() / "one" / "backups").string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "one" / "backups"));
    // Changing the variable between two calls in one process would expose a folder remembered from
    // the first call: the second result must be under "two".
    set_env("QUORVEL_DATA_DIR", (dir.path() / "two").string());
    EXPECT_EQ(paths::get_backup_dir(), (dir.path() / "two" / "backups").string());
}

}  // namespace
}  // namespace quorvel::testing
