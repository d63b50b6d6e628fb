// The packaged build's last start-up step, the delayed browser opening:
// the loopback address of the published port goes to the desktop's opener,
// and a failure of the opener is only a warning. The opener is replaced by a
// shell script, which has no Windows form.
#ifndef _WIN32
#include "application.h"
#include "support/temp_dir.h"
#include "utils/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// The packaged build's last start-up step: after a delay the loopback address
// of the published port is handed to the desktop's opener.
class BrowserOpening : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    void fake_opener(const std::string& body) {
        const fs::path script = dir_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    void start() {
        context_ = std::make_unique<AppContext>((dir_.path() / "quorvel.db").string());
        AppOptions o;
        o.static_dir = dir_.path() / "no-static";
        o.initial_pin = "1111";
        o.open_browser = true;
        app_ = std::make_unique<Application>(*context_, o);
        app_->run_startup();
    }
    // Polls for up to ten seconds; the delay itself is not what is tested.
    template <typename F>
    static bool eventually(F ready) {
        for (int i = 0; i < 1000; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempDir dir_;
    std::string old_path_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<Application> app_;
};

TEST_F(BrowserOpening, OpensTheLoopbackAddressOfThePublishedPort) {
    const fs::path record = dir_.path() / "opened";
    fake_opener("printf '%s' \"$*\" > '" + record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                record.string() + "'");
    setenv("QUORVEL_ACTUAL_PORT", "4321", 1);
    setenv("QUORVEL_ACTUAL_HOST", "0.0.0.0", 1);
    start();
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    std::ifstream in(record);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "http://127.0.0.1:4321/");
}

TEST_F(BrowserOpening, FailureIsAWarning) {
    fake_opener("exit 1");
    unsetenv("QUORVEL_ACTUAL_PORT");
    log::begin_capture();
    start();
    const bool warned = eventually([] { return log::captured().find("[WARNING] ブラウザ自動起動に失敗: ") != std::string::npos; });
    log::end_capture();
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace quorvel::testing
#endif  // _WIN32
