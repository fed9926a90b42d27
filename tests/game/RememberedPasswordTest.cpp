/*
 * Checks that a password saved under a login comes back only in the right conditions. A seed
 * hashed from the login and a set of constants give a 32-digit key, and the stored block is 32
 * bytes. Storing writes two files, the block and the constants, and loading needs both of them and
 * the same login.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "game/RememberedPassword.h"
#include "support/OrvProcess.h"

namespace remembered_password_test {

using namespace orvtest;

namespace {

// The mask drops the file type that st_mode also carries. A failed stat gives 0, which never
// equals the expected 0600, so a missing file fails the check.
unsigned modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(RememberedPassword, TheSeedIsTheLoginsHashRaisedToAMultipleOfNine)
{
    EXPECT_EQ(rememberedPasswordSeed(""), 5382u);        // 5381 -> 5382
    EXPECT_EQ(rememberedPasswordSeed("ab"), 5863212u);   // (5381*33+97)*33+98 = 5863208 -> 5863212
    // Bytes count as signed: 0xE9 adds -23.
    EXPECT_EQ(rememberedPasswordSeed("\xE9"), 177552u); // 5381*33-23 = 177550 -> 177552
}

TEST(RememberedPassword, TheKeyIsThirtyTwoDigits)
{
    // With seed 5382 the sum at length 8 is 5390, so the tail starts at 0 and 24 digits fill the
    // key up to 32.
    const RememberedPasswordConstants plain{1, 0, 1, 0};
    const std::string key = rememberedPasswordKey(5382, plain);
    // "5382" twice, then the digits of (length + seed) % 10 from length 8 on.
    EXPECT_EQ(key, "53825382" "0123456789" "0123456789" "0123");
    // Huge constants and a seed near the top of the 32-bit range must still give exactly 32
    // digits, with no sign and no extra length.
    const RememberedPasswordConstants big{4000000000u, 4000000000u, 4000000000u, 4000000000u};
    const std::string longKey = rememberedPasswordKey(0xFFFFFFF7u, big);
    EXPECT_EQ(longKey.size(), 32u);
    EXPECT_EQ(longKey.find_first_not_of("0123456789"), std::string::npos);
}

TEST(RememberedPassword, SavedAndLoadedUnderTheSameLoginGivesThePasswordBack)
{
    TempDir dir;
    const std::string file = dir.file("entity.dat");
    const std::string keys = dir.file("entity.key");
    // Each pair is the password and what loads back: 32 characters fill the block, and of 40 only
    // the first 32 return.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hunter2", "hunter2"},
        {"", ""},
        {std::string(32, 'x'), std::string(32, 'x')},
        {std::string(32, 'y') + "zzzzzzzz", std::string(32, 'y')},
    };
    for (const auto& [password, back] : cases) {
        ASSERT_TRUE(storeRememberedPassword(file, keys, "tamrik", password));
        EXPECT_EQ(loadRememberedPassword(file, keys, "tamrik"), back) << password;
        const auto stored = readFile(file);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 32u);
        // An empty string is found at position 0 of anything, so the empty password has to skip
        // this check.
        if (!password.empty())
            EXPECT_EQ(stored->find(password.substr(0, 7)), std::string::npos) << "the block is enciphered";
    }
    // The loop's last case left 32 y's in the file. Another login gives other text, so only the
    // difference is checked.
    EXPECT_NE(loadRememberedPassword(file, keys, "someone else"), std::string(32, 'y'));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(keys), 0600u);
}

TEST(RememberedPassword, AShortFileMissingConstantsOrNoFileGiveNoPassword)
{
    TempDir dir;
    const std::string file = dir.file("entity.dat");
    const std::string keys = dir.file("entity.key");
    EXPECT_EQ(loadRememberedPassword(file, keys, "a"), "");
    ASSERT_TRUE(storeRememberedPassword(file, keys, "a", "secret"));
    const std::string whole = *readFile(file);
    writeFile(file, whole.substr(0, 31));
    EXPECT_EQ(loadRememberedPassword(file, keys, "a"), "");
    // Loading again from the restored block shows that the missing byte alone caused the empty
    // result.
    writeFile(file, whole);
    EXPECT_EQ(loadRememberedPassword(file, keys, "a"), "secret");
    std::remove(keys.c_str());
    EXPECT_EQ(loadRememberedPassword(file, keys, "a"), "");
    writeFile(keys, "1 2 three 4");
    EXPECT_EQ(loadRememberedPassword(file, keys, "a"), "");
}

TEST(RememberedPassword, ALinkPlantedAtTheFileIsReplacedNotFollowed)
{
    TempDir dir;
    writeFile(dir.file("victim"), "untouched");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("entity.dat").c_str()), 0);
    ASSERT_TRUE(storeRememberedPassword(dir.file("entity.dat"), dir.file("entity.key"), "a", "pw"));
    // Writing through the link would have changed victim.
    EXPECT_EQ(readFile(dir.file("victim")), "untouched");
    EXPECT_EQ(loadRememberedPassword(dir.file("entity.dat"), dir.file("entity.key"), "a"), "pw");
}

} // namespace

} // namespace remembered_password_test
