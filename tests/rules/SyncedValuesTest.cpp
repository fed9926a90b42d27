/*
 * Checks the values a server keeps in step with its clients: when a value counts as changed, what
 * its record holds, and who stores it when read. A value goes from set() to hasChanged() to
 * Write(), which makes it the last sent value that later changes are measured against. Read()
 * expects the two ids at the head of a record to have been consumed already. The tests share the
 * process role and the registry of live values, both of which are global.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/NetVar.h"
#include "rules/RulesSyncedValues.h"
#include "app/ProcessRole.h"

namespace {

// A move from one byte value to another. The numbers are kept as s32 so that one table can hold
// both signed and unsigned cases.
struct ByteCase
{
    s32 from;
    s32 to;
    bool isSigned;
};

class SyncedValuesTest : public ::testing::Test
{
protected:
    std::unique_ptr<CNet> net = std::make_unique<CNet>();
};

TEST_F(SyncedValuesTest, ByteKindsReportEveryMoveAboveTheThreshold)
{
    // A move of 255 either way is the largest a byte can make, and would look like a step of 1 if
    // the difference were itself cut to a byte.
    const ByteCase cases[] = {{255, 0, false}, {0, 255, false}, {-128, 127, true}, {-1, 1, true}};
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.from);
        CNetVarU8 u(16, 0, 0);
        CNetVarS8 s(25, 0, 0);
        CBitStream out;
        if (c.isSigned) {
            s.set(static_cast<s8>(c.from));
            s.Write(out);
            EXPECT_FALSE(s.hasChanged());
            s.set(static_cast<s8>(c.to));
            EXPECT_TRUE(s.hasChanged());
        } else {
            u.set(static_cast<u8>(c.from));
            u.Write(out);
            EXPECT_FALSE(u.hasChanged());
            u.set(static_cast<u8>(c.to));
            EXPECT_TRUE(u.hasChanged());
        }
    }
}

TEST_F(SyncedValuesTest, NeverSetIsNeverSentAndFirstSetIsForced)
{
    CNetVarU8 v(16, 0, 0);
    EXPECT_FALSE(v.hasChanged());
    v.set(0);
    EXPECT_TRUE(v.hasChanged()); // equal to last sent, but forced
    CBitStream out;
    v.Write(out);
    EXPECT_FALSE(v.hasChanged());
    v.set(0);
    EXPECT_FALSE(v.hasChanged());
    // The record: variable id, object id, the byte.
    out.ResetBitIndex();
    EXPECT_EQ(out.read_u16(), 16);
    EXPECT_EQ(out.read_u16(), 0);
    EXPECT_EQ(out.read_u8(), 0);
}

TEST_F(SyncedValuesTest, ThresholdHidesSmallMoves)
{
    CNetVarU8 v(16, 0, 3);
    v.set(10);
    CBitStream out;
    v.Write(out);
    v.set(13);
    // The threshold is 3 and a move must exceed it: 13 - 10 = 3 is hidden, 14 - 10 = 4 is
    // reported.
    EXPECT_FALSE(v.hasChanged());
    v.set(14);
    EXPECT_TRUE(v.hasChanged());
}

TEST_F(SyncedValuesTest, WideStringsCompareWholeTexts)
{
    CNetVarWideString v(15, 2);
    v.set(L"ab");
    CBitStream out;
    v.Write(out);
    EXPECT_FALSE(v.hasChanged());
    v.set(L"abc");
    EXPECT_TRUE(v.hasChanged());
    v.set(L"ab");
    // The comparison is with the text last written, so going back to it leaves nothing to send.
    EXPECT_FALSE(v.hasChanged());
}

TEST_F(SyncedValuesTest, ClientStoresAndServerDropsReadValues)
{
    CNetVarWideString sender(15, 0);
    sender.set(L"Red");
    CBitStream record;
    sender.Write(record);
    for (bool server : {false, true}) {
        SCOPED_TRACE(server);
        processRole().hostsServer = server;
        CNetVarWideString receiver(15, 7);
        record.SetBitIndex(32); // past the two ids
        EXPECT_TRUE(receiver.Read(record));
        // The server reads the record to its end even though it drops the value.
        EXPECT_EQ(record.getBitIndex(), record.getBitsUsed());
        EXPECT_EQ(receiver.get() == core::stringw(L"Red"), !server);
    }
}

TEST_F(SyncedValuesTest, ShortRecordsReadNothing)
{
    CNetVarU8 v(16, 0, 0);
    CBitStream empty;
    EXPECT_FALSE(v.Read(empty));
    EXPECT_EQ(empty.getBitIndex(), 0u);
    CNetVarWideString w(15, 0);
    CBitStream cut;
    // Promises five characters, but only one follows.
    cut.write_u16(5);
    cut.write_u16('a');
    cut.ResetBitIndex();
    EXPECT_FALSE(w.Read(cut));
    EXPECT_EQ(w.get().size(), 0u);
}

TEST_F(SyncedValuesTest, ValuesLeaveTheRegistryWhenDestroyed)
{
    const size_t before = CNetVar::registry().size();
    {
        CNetVarS8 a(25, 0, 0);
        CNetVarWideString b(15, 0);
        // Each value registers itself on construction and must leave on destruction, or the
        // registry would keep a pointer to a dead object.
        EXPECT_EQ(CNetVar::registry().size(), before + 2);
    }
    EXPECT_EQ(CNetVar::registry().size(), before);
}

} // namespace
