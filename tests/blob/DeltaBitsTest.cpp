#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "blob/DeltaBits.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "net/DeltaMode.h"

namespace {

long occurrences(const std::string& out, const std::string& text)
{
    long n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
        ++n;
    return n;
}

// A value a delta leaves unchanged, read with no previous state and too
// little of its own last state, is 0 and says so on standard output. A peer
// may send nothing but such bits, one a value: the line goes out a few times
// a second, not once a bit it sends.
TEST(DeltaBits, AValueReadAgainstNoStateSaysItsLineAFewTimesASecondNotOnceABit)
{
    const bool deltas = g_deltaMode;
    g_deltaMode = true;
    constexpr int kValues = 2000;
    CBitStream in;
    for (int i = 0; i < kValues; ++i)
        in.write_bool(false);
    in.ResetBitIndex();
    CBitStream lastState;
    int read = 0;
    bool allZero = true;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kValues; ++i) {
        u32 value = 7;
        if (!readDeltaValue(in, nullptr, lastState, 16, value))
            break;
        ++read;
        allZero = allZero && value == 0;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    g_deltaMode = deltas;
    EXPECT_EQ(read, kValues);
    EXPECT_TRUE(allZero);
    // The seconds the loop touched, a few lines each.
    const long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + 2;
    EXPECT_LE(occurrences(out, "lastcorrectstate default: The thing that should not be"), seconds * long(LinesASecond::kLinesPerSecond));
}

} // namespace
