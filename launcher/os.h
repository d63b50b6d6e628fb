// The launcher's few operating-system pieces, one file per platform.
#pragma once

#include <string>

namespace quorvel::launcher::os {

// Whether an IPv4 stream socket can be bound to host:port as the server
// will bind it (address reuse on POSIX, exclusive use on Windows).
bool can_bind(const std::string& host, int port);
// Sets a variable of the process environment (UTF-8 on every platform).
void set_env(const std::string& name, const std::string& value);
// Tunes the allocator for a long-running server of many worker threads:
// few arenas, so that the address space reserved per thread stays small
// and freed memory is shared, and large blocks given back to the system
// when freed. Call before any thread starts.
void tune_memory();

}  // namespace quorvel::launcher::os
