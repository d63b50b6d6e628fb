// Who is acting: the logged-in user of a session.
#pragma once

#include <string>

namespace quorvel {

// The logged-in user, copied from the users row at login.
struct SessionRecord {
    long long user_id = 0;
    std::string username;
    std::string display_name;
    std::string role;        // "admin" or "user"
    double created_at = 0;   // seconds since the epoch
    // The user still has the initial PIN (or one set for them): until they
    // change it, the session may do nothing else but log out.
    bool must_change_pin = false;
    // Wrong current PINs given to the PIN change in this session: a session
    // left open at an unattended desk must not become a way to guess.
    int wrong_pins = 0;
};

}  // namespace quorvel
