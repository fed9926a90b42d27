/*
 * Parses an environment variable as seconds, taking the fallback unless the entire text is a
 * number in range.
 */
#include "app/EnvironmentSeconds.h"

#include <cerrno>
#include <cstdlib>

int secondsFromEnvironment(const char* name, int fallback, int most)
{
    const char* text = std::getenv(name);
    if (!text)
        return fallback;
    char* end = nullptr;
    // strtol leaves errno alone on success, so a stale ERANGE would reject a good value.
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || seconds < 1 || seconds > most)
        return fallback;
    return int(seconds);
}
