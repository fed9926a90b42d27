#pragma once
#include <string>

namespace orvtest {
// Root of the source tree (holds Base/ and tests/data-files/).
std::string sourceDir();
// The built Orv executable.
std::string orvBinary();
// tests/data-files/<name>
std::string dataFile(const std::string& name);
} // namespace orvtest
