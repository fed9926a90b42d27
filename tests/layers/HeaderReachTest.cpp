// The release build compiles with GCC, the tests with clang. Irrlicht's XML
// reader header does not compile with GCC in C++20 mode, and clang accepts
// it: a source that reaches it builds here and breaks `make run`. The build's
// own dependency record says which headers every object reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct DepsRecord
{
    int objects = 0;
    // The sources compiled: one an object, or the files a batch's object
    // includes (its dependencies ending in .cpp).
    int sources = 0;
    std::vector<std::string> reachingXml;
};

// Reads `ninja -t deps`: an object's line ends in "#deps N, deps mtime ...",
// its headers follow indented.
DepsRecord readDeps(const std::string& buildDir)
{
    DepsRecord record;
    const std::string command = "ninja -C '" + buildDir + "' -t deps 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return record;
    std::string object;
    bool counted = false;
    int batched = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text[0] != ' ' && text.find(": #deps") != std::string::npos) {
            record.sources += record.objects ? std::max(batched, 1) : 0;
            object = text.substr(0, text.find(": #deps"));
            counted = false;
            batched = 0;
            ++record.objects;
            continue;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (text.size() > 4 && text.compare(text.size() - 4, 4, ".cpp") == 0)
            ++batched;
        if (!counted && text.find("/irrXML.h") != std::string::npos) {
            record.reachingXml.push_back(object);
            counted = true;
        }
    }
    pclose(pipe);
    record.sources += record.objects ? std::max(batched, 1) : 0;
    return record;
}

} // namespace

TEST(HeaderReach, NoObjectReachesIrrlichtsXmlReaderHeader)
{
    if (!std::filesystem::exists(std::string(ORV_BUILD_DIR) + "/build.ninja"))
        GTEST_SKIP() << "the build's dependency record is read through ninja";
    const DepsRecord record = readDeps(ORV_BUILD_DIR);
    // A record that listed nothing would pass on anything.
    EXPECT_GT(record.objects, 100);
    EXPECT_GT(record.sources, 300);
    std::string list;
    for (const std::string& object : record.reachingXml)
        list += "\n  " + object;
    EXPECT_TRUE(record.reachingXml.empty())
        << "these objects reach irrXML.h (include gfx/NoXmlReader.h before their first Irrlicht header):" << list;
}
