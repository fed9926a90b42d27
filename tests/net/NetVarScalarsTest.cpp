/*
 * Checks when a networked scalar reports itself changed, what it writes, and how reading differs
 * between a server and a plain CNet.
 */
#include <gtest/gtest.h>

#include "data/BitStream.h"
#include "net/session/Net.h"
#include "net/NetVarScalars.h"

TEST(NetVarScalars, FloatThresholdIsInThousandths)
{
    struct Case {
        f32 change;
        bool sent;
    };
    // The limit 10000 means 10.0 and must be exceeded: a change of exactly 10.0 stays unsent,
    // 10.01 goes, and -10.02 goes because the size counts, not the sign.
    for (const Case& c : {Case{10.0f, false}, Case{10.01f, true}, Case{-10.02f, true}}) {
        CNetVarF32 v(19, 0, 10000);
        v.set(100.0f);
        CBitStream s;
        v.Write(s); // now last sent
        v.set(100.0f + c.change);
        EXPECT_EQ(v.hasChanged(), c.sent) << c.change;
    }
}

TEST(NetVarScalars, IntegerNeverSetIsNeverSentEvenForced)
{
    CNetVarS32 v(23, 0, 0);
    // The force outlasts the unset state: it shows only once set() supplies a value, and Write
    // uses it up.
    v.force();
    EXPECT_FALSE(v.hasChanged());
    v.set(0);
    EXPECT_TRUE(v.hasChanged()); // forced
    CBitStream s;
    v.Write(s);
    EXPECT_FALSE(v.hasChanged());
    v.set(1);
    EXPECT_TRUE(v.hasChanged());
    s.ResetBitIndex();
    EXPECT_EQ(s.read_u16(), 23);
    EXPECT_EQ(s.read_u16(), 0);
    EXPECT_EQ(s.read_s32(), 0);
}

TEST(NetVarScalars, ServerConsumesButKeepsItsValueClientTakesIt)
{
    CBitStream in;
    in.write_f32(3.5f);
    {
        CNet net;
        net.CreateServer();
        CNetVarF32 v(22, 0, 100);
        v.set(9.81f);
        in.ResetBitIndex();
        EXPECT_TRUE(v.Read(in));
        // The server still reads past all 32 bits, so whatever follows in the stream stays
        // aligned.
        EXPECT_EQ(in.getBitIndex(), 32u);
        EXPECT_FLOAT_EQ(v.get(), 9.81f);
    }
    {
        CNet net;
        CNetVarF32 v(22, 0, 100);
        in.ResetBitIndex();
        EXPECT_TRUE(v.Read(in));
        EXPECT_FLOAT_EQ(v.get(), 3.5f);
        CBitStream shortStream;
        // Sixteen bits cannot fill a 32-bit float, so Read reports failure.
        shortStream.write_u16(1);
        shortStream.ResetBitIndex();
        EXPECT_FALSE(v.Read(shortStream));
    }
}
