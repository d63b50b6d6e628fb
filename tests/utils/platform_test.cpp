// The desktop pieces: the error box goes to standard error, and the browser
// is opened by running xdg-open directly, never through a shell.
// (On Windows both are the desktop's own dialogs and shell, which need a
// person at the screen; they have no form a test can check.)
#ifndef _WIN32
#include "support/temp_dir.h"
#include "utils/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts an executable "xdg-open" script first on PATH for the test's lifetime.
class FakeOpener {
public:
    // `script_body` may name the file "$RECORD", where the script can write.
    explicit FakeOpener(const std::string& script_body) : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const fs::path script = dir_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nRECORD='" << record().string() << "'\n" << script_body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
    fs::path record() const { return dir_.path() / "args"; }

private:
    TempDir dir_;
    std::string old_path_;
};

TEST(Platform, BrowserOpenerPassesTheAddressAsOneArgument) {
    FakeOpener opener("for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$RECORD\"; done");
    const std::string url = "http://127.0.0.1:8000/;touch x;$(id)";
    EXPECT_EQ(platform::open_browser(url), std::nullopt);
    EXPECT_EQ(read_file(opener.record()), url + "\n");
}

TEST(Platform, BrowserOpenerFailuresAreReported) {
    {
        FakeOpener failing("exit 3");
        auto err = platform::open_browser("http://127.0.0.1:8000/");
        ASSERT_TRUE(err);
        EXPECT_NE(err->find("3"), std::string::npos) << *err;
    }
    TempDir empty;
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", empty.path().c_str(), 1);
    auto err = platform::open_browser("http://127.0.0.1:8000/");
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_TRUE(err);
}

TEST(Platform, ErrorBoxWritesToStandardError) {
    TempDir dir;
    const fs::path file = dir.path() / "stderr";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const auto err = platform::show_error_dialog("ポートがすべて使用中です\n二行目");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(err, std::nullopt);
    const std::string written = read_file(file);
    EXPECT_NE(written.find("Quorvel"), std::string::npos) << written;
    EXPECT_NE(written.find("ポートがすべて使用中です\n二行目"), std::string::npos) << written;
}

}  // namespace
}  // namespace quorvel::testing
#endif  // _WIN32
