// The server executable's entry point. The same file makes both forms of the
// program: with QUORVEL_PACKAGED_BUILD it is the office's packaged program
// (per-user data folder, error box, browser opened, no console on Windows).
#include "launcher/launcher.h"
#include "utils/paths.h"

#include <string_view>

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--list-routes") return quorvel::launcher::list_routes();
#ifdef QUORVEL_PACKAGED_BUILD
    quorvel::paths::set_this_build(quorvel::paths::BuildKind::packaged);
#endif
    return quorvel::launcher::main();
}
