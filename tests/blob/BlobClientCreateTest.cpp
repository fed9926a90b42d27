// A client refuses to make blobs: a joined server's script that makes them
// without asking where it runs must not flood the client's console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/CapturingConsole.h"
#include "app/ProcessRole.h"
#include "blob/Blob.h"
#include "console/RateBoundedLine.h"

namespace blob_client_create_test {
namespace {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
};

TEST(BlobClientCreate, ARefusedCreationRepeatedEveryTickPrintsABoundedLine)
{
    Console console;
    resetRefusalLines();
    const ProcessRole saved = processRole();
    processRole() = ProcessRole{false, true}; // a joined client
    for (int i = 0; i < 600; ++i) // 20 s of a script that tries each tick
        EXPECT_EQ(server_CreateBlob("crate", true), nullptr);
    processRole() = saved;
    resetRefusalLines();

    const std::vector<std::string> texts = console.texts();
    const auto refused = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("Cannot create blob 'crate' on client", 0) == 0;
    });
    EXPECT_GE(refused, 1) << "the first refusal is said at once";
    EXPECT_LE(refused, 2) << console.allText().substr(0, 400);
}

TEST(BlobClientCreate, ARefusedLongNameIsClippedInItsLine)
{
    Console console;
    resetRefusalLines();
    const ProcessRole saved = processRole();
    processRole() = ProcessRole{false, true};
    EXPECT_EQ(server_CreateBlob(std::string(100000, 'c'), true), nullptr);
    processRole() = saved;
    resetRefusalLines();

    const std::vector<std::string> texts = console.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Cannot create blob '" + std::string(200, 'c') + "...' on client");
}

} // namespace
} // namespace blob_client_create_test
