// The machine's identifier: its hash over every byte and the validity test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/HardwareId.h"

namespace {

using namespace std::string_literals;

TEST(HardwareId, TheHashTakesEveryByteZeroBytesIncluded)
{
    // Texts that differ only after a zero byte (a processor speed whose low
    // byte is 0) give different identifiers.
    const std::string a = "Linux 6.1\0\x20" "features A"s;
    // The s suffix keeps the bytes after the zero, which a plain C string would cut off, leaving
    // both texts equal. The literal is split because \x20 would otherwise take the f, e and a of
    // "features" as further hex digits.
    const std::string b = "Linux 6.1\0\x20" "features Z"s;
    EXPECT_NE(hardwareIdFromBytes(a), hardwareIdFromBytes(b));
    EXPECT_NE(hardwareIdFromBytes("x\0"s), hardwareIdFromBytes("x"s));
}

TEST(HardwareId, TheResultPassesAndIsTheNextValueAtOrAboveTheHash)
{
    for (const std::string& bytes : {""s, "a"s, "ab"s, "\xff\x80"s, "Linux"s, std::string(300, '\0')}) {
        // Worked by hand as a reference: "" stays at 5381, and "a" gives 5381 * 33 + 97 = 177670.
        // Bytes from 0x80 up count as negative, so \xff subtracts 1, modulo 2^32.
        u32 raw = 5381;
        for (char c : bytes)
            raw = raw * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
        const u32 id = hardwareIdFromBytes(bytes);
        EXPECT_TRUE(hardwareIdPasses(id));
        // Unsigned subtraction keeps the distance right even if the identifier wrapped past 2^32.
        EXPECT_LT(u32(id - raw), kHardwareIdModulus) << "never more than the steps to the next valid value";
    }
    EXPECT_FALSE(hardwareIdPasses(0));
    EXPECT_FALSE(hardwareIdPasses(8));
    EXPECT_TRUE(hardwareIdPasses(14));
}

TEST(HardwareId, TheMachineValueIsTheFirstLineOfItsFileBounded)
{
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("hwid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "machine-id").string();
    std::ofstream(file) << "0123abcd\nsecond line\n";
    ::setenv("ORV_MACHINE_ID_FILE", file.c_str(), 1);
    EXPECT_EQ(readMachineValue(), "0123abcd");
    std::ofstream(file, std::ios::trunc) << std::string(1000, 'z');
    // With no newline among the 1000 characters, the bound of 64 ends the value.
    EXPECT_EQ(readMachineValue(), std::string(64, 'z'));
    ::setenv("ORV_MACHINE_ID_FILE", (dir / "missing").c_str(), 1);
    // An unreadable file gives an empty value, not an exception.
    EXPECT_EQ(readMachineValue(), "");
    ::unsetenv("ORV_MACHINE_ID_FILE");
    std::filesystem::remove_all(dir);
}

} // namespace
