#pragma once
// A server_autostart.as that loads Meadow with its flood water cleared (the
// water flows: it would reach the blobs a test makes and keep them busy),
// then runs the test's own lines.
#include <string>

namespace orvtest {

inline std::string dryMeadowAutostart(const std::string& lines)
{
    return "void Configure() {}\n"
           "void InitializeGame()\n"
           "{\n"
           "\tLoadMap(\"Maps/Meadow.orv\");\n"
           "\tfor (int x = 0; x < 64; x++)\n"
           "\t\tfor (int y = 0; y < 32; y++)\n"
           "\t\t\tgetMap().server_setFloodWaterTilespace(x, y, false);\n" +
           lines + "}\n";
}

} // namespace orvtest
