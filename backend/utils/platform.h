// The few desktop pieces the host needs from the operating system: the error
// box, opening the browser, and whether a console is attached.
#pragma once

#include <optional>
#include <string>

namespace quorvel::platform {

// Shows `message` to the person at the machine (on this platform: standard
// error, under the title "Quorvel"). Returns an error text when it cannot.
std::optional<std::string> show_error_dialog(const std::string& message);
// Asks the desktop to open `url` in the default browser (xdg-open, run
// without a shell). Returns an error text on failure.
std::optional<std::string> open_browser(const std::string& url);
// Gives the memory freed by this process back to the system where the
// allocator keeps it (glibc's arenas); call after a large request. Costs a
// few milliseconds; thread-safe.
void release_free_memory();
#ifdef _WIN32
// The folder of the running program, as UTF-8 text.
std::string program_dir();
#endif

}  // namespace quorvel::platform
