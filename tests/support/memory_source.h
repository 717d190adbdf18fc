// Coefficient file bytes from memory, handed out in chunks of a chosen
// size, optionally failing after a number of chunks. Each chunk lies in a
// buffer of its own followed by digits, as a unit buffer holds whatever an
// earlier read left past a short chunk: a reader that looks past the end
// of a chunk reads them.
#pragma once

#include <algorithm>
#include <string>

#include "core/internal.h"

class MemorySource final : public vesk::ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t chunk_size = 4096, int fail_after_chunks = -1)
      : bytes_(std::move(bytes)), chunk_size_(chunk_size), fail_after_(fail_after_chunks) {}

  vesk::ByteChunk next_chunk() override {
    if (fail_after_ >= 0 && chunks_ == fail_after_) return {nullptr, 0, 5};
    ++chunks_;
    std::size_t size = std::min(chunk_size_, bytes_.size() - offset_);
    chunk_.assign(bytes_, offset_, size);
    chunk_.append(16, '9');
    offset_ += size;
    return {chunk_.data(), size, 0};
  }

 private:
  std::string bytes_;
  std::size_t chunk_size_;
  int fail_after_;
  int chunks_ = 0;
  std::size_t offset_ = 0;
  std::string chunk_;
};
