#pragma once

namespace vesk::failure {

// Closes whatever is still open, the console included, and ends the
// program with exit status 0.
[[noreturn]] void end_program();

}  // namespace vesk::failure
