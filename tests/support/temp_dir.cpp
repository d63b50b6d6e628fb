// Creation and removal of per-test temporary folders.
#include "support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>

namespace quorvel::testing {

TempDir::TempDir() {
    // create_directory reports whether it made the folder, so a name another
    // test (or process) has just taken is never shared.
    static thread_local std::mt19937_64 rng(std::random_device{}());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("quorvel-test-" + std::to_string(rng() % 1000000000000ULL));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be created");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace quorvel::testing
