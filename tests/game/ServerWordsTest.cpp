/*
 * Checks how command-line words become server settings and how a join link is split. A key may
 * stand bare, like port, or carry a dash, like -slots, and takes the next word as its value. The
 * helper run() aims the targets at a Values, applies the words and returns the printed text, so a
 * test can compare both the output and the fields.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ServerWords.h"

namespace {

// The defaults differ from the values that the tests pass in, so a field still holding its default
// was not written.
struct Values
{
    s32 port = 50301, maxPlayers = 4, reserved = 0, spectators = 4;
    std::string password = "old", joinAddress, joinExtra;
    bool steamMode = false, useSteam = false;
};

std::string run(std::vector<const char*> words, Values& values)
{
    ServerWordTargets targets;
    targets.port = &values.port;
    targets.maxPlayers = &values.maxPlayers;
    targets.reservedSlots = &values.reserved;
    targets.spectatorSlots = &values.spectators;
    targets.password = &values.password;
    targets.joinAddress = &values.joinAddress;
    targets.joinExtra = &values.joinExtra;
    targets.steamMode = &values.steamMode;
    targets.useSteam = &values.useSteam;
    targets.urlSchemeLength = 6; // "orv://"
    std::vector<char*> argv;
    // The words are string literals behind the cast, so nothing may write through these pointers.
    for (const char* word : words)
        argv.push_back(const_cast<char*>(word));
    testing::internal::CaptureStdout();
    applyServerWords(static_cast<int>(argv.size()), argv.data(), targets);
    return testing::internal::GetCapturedStdout();
}

TEST(ServerWordsTest, NumbersAndTheirLines)
{
    Values v;
    // Text without a number gives 0, a leading blank is skipped and reading stops at the first
    // other character, so " 2x" gives 2. Negative numbers are kept.
    EXPECT_EQ(run({"Orv", "port", "50302", "-slots", "abc", "resslots", " 2x", "spectatorslots", "-3"}, v),
              "### Setting serverPort to 50302 \n### Setting maxPlayers to 0 \n"
              "### Setting reservedSlots to 2 \n### Setting spectatorSlots to -3 \n");
    EXPECT_EQ(v.port, 50302);
    EXPECT_EQ(v.maxPlayers, 0);
    EXPECT_EQ(v.reserved, 2);
    EXPECT_EQ(v.spectators, -3);
}

TEST(ServerWordsTest, IpIsIgnoredAndConsumesItsValue)
{
    Values v;
    // "port" after ip is ip's value, never taken for a key.
    EXPECT_EQ(run({"Orv", "ip", "port", "7"}, v),
              "### Server ip address argument no longer in use, address will not be set \n");
    EXPECT_EQ(v.port, 50301);
}

TEST(ServerWordsTest, PasswordIsSetButNeverShown)
{
    Values v;
    const std::string printed = run({"Orv", "password", "hunter2"}, v);
    EXPECT_EQ(v.password, "hunter2");
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_FALSE(printed.empty());

    // A fresh Values keeps the password set above from hiding a change here.
    Values last;
    EXPECT_EQ(run({"Orv", "password"}, last), ""); // the last word: nothing
    EXPECT_EQ(last.password, "old");
}

TEST(ServerWordsTest, JoinLinks)
{
    struct Case
    {
        std::string link, address, extra;
    };
    // The cut is at the last "/". In the first link it is at index 19, so the address is
    // characters 6 to 18 and the rest is the extra.
    const std::vector<Case> cases = {
        {"orv://1.2.3.4:50301/secret", "1.2.3.4:50301", "secret"},
        {"orv://1.2.3.4:50301", "1.2.3.4:50301", "1.2.3.4:50301"}, // the last "/" lies inside the scheme
        {"1.2.3.4:50301", "1.2.3.4:50301", ""},            // no "/": whole
        {"/only", "/only", ""},                            // "/" at the first character: whole
        {"ab/c", "", "c"},                                 // shorter than the scheme
    };
    for (const Case& c : cases) {
        // Starting from "x" shows that the empty address of "ab/c" is really written.
        std::string address = "x", extra;
        splitJoinLink(c.link, 6, address, extra);
        EXPECT_EQ(address, c.address) << c.link;
        EXPECT_EQ(extra, c.extra) << c.link;
    }
    Values v;
    // The part after the address is not printed.
    EXPECT_EQ(run({"Orv", "-join", "orv://10.0.0.1:50301/x"}, v), "### SHELL JOINING SERVER 10.0.0.1:50301 ##\n");
    EXPECT_TRUE(v.steamMode);
    EXPECT_TRUE(v.useSteam);
}

} // namespace
