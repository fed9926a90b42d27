#include "app/PrintfFormat.h"

std::string formatPrintfText(const char* format, fmt::printf_args args)
{
    try {
        // Up to 500 bytes stay in the buffer's inline storage.
        fmt::basic_memory_buffer<char, 500> buffer;
        fmt::detail::vprintf(buffer, fmt::string_view(format ? format : ""), args);
        return std::string(buffer.data(), buffer.size());
    } catch (const fmt::format_error&) {
        return std::string("(bad format) ") + (format ? format : "");
    }
}
