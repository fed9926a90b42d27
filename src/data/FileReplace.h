#pragma once
// Writing a file so that neither a link nor a crash can hurt what is there:
// the bytes go into a new temporary file in the target's folder, created
// with O_CREAT|O_EXCL|O_NOFOLLOW, which is flushed to disk and then renamed
// over the target. The target itself is never opened for writing, so a link
// planted in its place is replaced rather than followed, and a write that
// stops half-way leaves the old file whole.
#include <cstddef>
#include <string>

// Writes `size` bytes as the file `path`. No folder on the way may be a link
// (each is opened with O_NOFOLLOW; a missing one is made). True when the
// file is in place; otherwise `why` says what went wrong and nothing that
// was there has changed.
bool replaceFileWithoutLinks(const std::string& path, const void* bytes, size_t size, std::string& why);

