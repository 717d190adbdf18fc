#pragma once

// Closes whatever is still open, the console included, and ends the
// program with exit status 0.
[[noreturn]] void end_program();
