/*
 * Reads, sets and clears variables of the running process, through the wide-character calls on
 * Windows and the POSIX ones elsewhere. ScopedEnv builds on these functions: it saves the old
 * value, changes the variable, and on destruction writes the old value back or clears a variable
 * that had none. The environment is shared by the whole process, so nested guards on one name must
 * end in reverse order.
 */
#include "support/env.h"

#include <cstdlib>

#ifdef _WIN32
#include "utils/file_names.h"

#include <windows.h>
#endif

namespace quorvel::testing {

#ifdef _WIN32
// The wide call keeps both of the C runtime's copies of the environment in
// step, so a Japanese value reaches _wgetenv intact.
void set_env(const std::string& name, const std::string& value) {
    _wputenv_s(file_names::widen(name).c_str(), file_names::widen(value).c_str());
}
// The C runtime removes a variable that is given an empty value.
void unset_env(const std::string& name) { _wputenv_s(file_names::widen(name).c_str(), L""); }
std::optional<std::string> current(const std::string& name) {
    const wchar_t* v = _wgetenv(file_names::widen(name).c_str());
    if (!v) return std::nullopt;
    return file_names::narrow(v);
}
#else
void set_env(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { unsetenv(name.c_str()); }
std::optional<std::string> current(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}
#endif

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), before_(current(name_)) {
    if (value) set_env(name_, *value);
    else unset_env(name_);
}

ScopedEnv::~ScopedEnv() {
    if (before_) set_env(name_, *before_);
    else unset_env(name_);
}

}  // namespace quorvel::testing
