// One link of a hash chain.
#include "repository/hash_chain.h"

#include "utils/crypto.h"

namespace quorvel::hash_chain {

std::string link(const std::string& previous, const Row& fields) {
    Value array = Value::array();
    for (const auto& f : fields) array.push_back(f);
    // Replacing invalid UTF-8 keeps a row written by another program, whose
    // text may not be UTF-8, checkable instead of failing the check.
    return crypto::sha256_hex(previous + "\n" + array.dump(-1, ' ', false, Value::error_handler_t::replace));
}

}  // namespace quorvel::hash_chain
