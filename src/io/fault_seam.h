// A seam for tests: the program's own build never fails an operation here;
// a test build of the program can make the Nth operation of a kind fail,
// to show what every failure of the host leaves behind. `console` is a
// console line's write; `allocation` is an operator new.
#pragma once

namespace vesk::io {

enum class FileOperation { open, read, write, seek, cut, close, buffer, console, allocation };

bool fault_injected(FileOperation operation);

}  // namespace vesk::io
