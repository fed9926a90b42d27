/*
 * Answers with paths fixed at compile time by the macros ORV_SOURCE_DIR and ORV_BINARY_PATH.
 */
#include "support/TestPaths.h"

namespace orvtest {
std::string sourceDir() { return ORV_SOURCE_DIR; }
std::string orvBinary() { return ORV_BINARY_PATH; }
std::string dataFile(const std::string& name) { return std::string(ORV_SOURCE_DIR) + "/tests/data-files/" + name; }
} // namespace orvtest
