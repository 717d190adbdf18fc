// Thin stand-ins for the host's file services. Every call returns the
// host's error number (errno) or 0; nothing here decides what a failure
// means to the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::io {

struct OpenResult {
  int descriptor = -1;
  int error = 0;  // 0, or the errno of the refused open
};

// Opens an existing file or creates it empty, for reading and writing (or
// for reading only), and takes an exclusive lock on it without waiting: a
// file locked by another process is refused with EWOULDBLOCK, an existing
// file without any write permission with EACCES.
OpenResult open_exclusive(const std::string& name, bool writable);

// Opens a regular file for reading only and without locking.
OpenResult open_for_reading(const char* name);

struct TransferResult {
  std::size_t bytes = 0;
  int error = 0;
};

TransferResult read_some(int descriptor, char* buffer, std::size_t capacity);
TransferResult write_all(int descriptor, const char* data, std::size_t size);
int seek_to(int descriptor, std::uint64_t offset);
int cut_at(int descriptor, std::uint64_t offset);
int close_file(int descriptor);

// Buffer memory for a file; nullptr when none can be had.
char* allocate_buffer(std::size_t size);
void release_buffer(char* buffer);

}  // namespace vesk::io
