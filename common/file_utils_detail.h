// Pieces that the file utilities (common/file_utils.h) share among their
// sources and expose to their tests; not part of the library's interface.
#pragma once

#include <boost/shared_array.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace file_utils_detail {

// Chunk size of CopyFile and PreallocateFile and size of the path buffers.
inline constexpr size_t kBufferSize = 4096;

// A zero-filled heap buffer of kBufferSize bytes. Throws std::bad_alloc.
inline boost::shared_array<char> MakeZeroedBuffer() {
  return boost::shared_array<char>(new char[kBufferSize]());
}

// Closes a stream whose close result nobody reads.
struct StreamCloser {
  void operator()(FILE* stream) const { fclose(stream); }
};
using StreamPtr = std::unique_ptr<FILE, StreamCloser>;

// The target that PreallocateFile continues with after a chunk failed with
// ENOSPC: floor(target * 0.9), formed in double precision.
// 1000 => 900 => 810 => 729 => 656 => 590 => 531 => 477 => 429; 1 => 0.
uint32_t ReducePreallocationTarget(uint32_t target);

// The directory whose free space PreallocateFile asks about:
//   "/srv/data/f" => "/srv/data"    "f" => "."    "/f" => "/"    "d/" => "d"
std::string PreallocationDirectory(const std::string& path);

}  // namespace file_utils_detail
