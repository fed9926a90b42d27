#pragma once
// Reading a file that is already open, whole or up to a bound.
#include <cstddef>

// Reads from fd into buffer until `size` bytes are in, the file ends or a
// read fails (a read cut short by a signal is made again). Returns how many
// bytes are in: less than `size` when the file ended first or a read failed.
size_t readUpTo(int fd, void* buffer, size_t size);
