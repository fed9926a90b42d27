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
// was there has changed. The new file is made with `mode` (less the umask).
bool replaceFileWithoutLinks(const std::string& path, const void* bytes, size_t size, std::string& why,
                             unsigned mode = 0666);


// For a cache file that may be rebuilt at any time: writes `size` bytes into
// a file made new at `temporary` (O_CREAT|O_EXCL|O_NOFOLLOW: an existing
// name, or a link planted there, is never written through) and renames it
// over `path`. Not flushed to disk, and the folders on the way are taken as
// they are. True when the file is in place; otherwise the temporary is
// removed and whatever was at `path` is unchanged.
bool writeNewFileThenRename(const std::string& temporary, const std::string& path, const void* bytes, size_t size);
