// Setting and clearing the test process's environment variables, UTF-8 text
// on every platform (Windows has neither setenv nor unsetenv).
#pragma once

#include <optional>
#include <string>

namespace quorvel::testing {

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Sets (or clears, with nullopt) one variable for the guard's lifetime and
// puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

}  // namespace quorvel::testing
