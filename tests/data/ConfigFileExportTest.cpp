/*
 * Tests the binary export of a parsed config file: a key's prefix picks the type and width written
 * to the bit stream, and an unknown prefix writes nothing. Text is parsed, exported in key order
 * and the stream rewound, so values are read back in the order they were written. Strings travel
 * as hashes, so the last tests cover the HashedStringTable that maps a hash back to its text and
 * can itself be sent through a stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ConsoleCapture.h"
#include "data/BitStream.h"
#include "data/ConfigFile.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"

namespace {

ConfigFile parse(const std::string& text)
{
    ConfigFile cfg;
    std::istringstream in(text);
    cfg.Parse(in);
    return cfg;
}

CBitStream exportOf(const std::string& text, HashedStringTable* table = nullptr)
{
    CBitStream s;
    parse(text).ExtractToBitStream(s, table);
    // Without the rewind the callers' reads would start past the data just written.
    s.ResetBitIndex();
    return s;
}

} // namespace

TEST(ConfigFileExport, BitCountsByPrefix)
{
    struct Case {
        const char* text;
        u32 bits;
    };
    // A list costs a 16-bit count plus its items, so three u16 values take 16 + 3 * 16 = 64 bits
    // and an empty list 16. A colour with too few parts writes nothing.
    const Case cases[] = {
        {"$name = x\nf32_speed = 1.5\nu8_hp = 3\nbool_on = 1\n", 73},
        {"@u16_list = 1;2;3\n", 64},
        {"@u16_list =\n", 16},
        {"clr_a = 1;2;3\n", 32},
        {"clr_a = 1;2\n", 0},
        {"1_flag = yes\nbool_flag = no\n", 2},
        {"boo_flag = 1\nother = 5\n", 0},
        {"u16 = 1\ns16 = 1\nu32 = 1\ns32 = 1\ns8 = 1\n", 16 + 16 + 32 + 32 + 8},
        {"@$names = a; b\n@u32 = 1\n@s32 = 1\n@f32 = 1\n@u8 = 1\n@s8 = 1\n@1 = 1;0;1\n@s16 = 1\n",
         16 + 64 + 48 + 48 + 48 + 24 + 24 + 19 + 32},
        {"= 5\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportOf(c.text).getBitsUsed(), c.bits) << c.text;
}

TEST(ConfigFileExport, ValuesInFileOrder)
{
    CBitStream s = exportOf("$name = knight\nf32_speed = 1.5\nu8_hp = 300\nbool_on = no\ns16_v = -2\n"
                            "clr = 128;255;0;0\n@s8 = -1; 5\n@1 = 1;0\n");
    EXPECT_EQ(s.read_u32(), NameHash("knight"));
    EXPECT_EQ(s.read_f32(), 1.5f);
    EXPECT_EQ(s.read_u8(), 44);
    EXPECT_FALSE(s.read_bool());
    EXPECT_EQ(s.read_s16(), -2);
    EXPECT_EQ(s.read_u32(), 0x80FF0000u);
    EXPECT_EQ(s.read_u16(), 2);
    EXPECT_EQ(s.read_s8(), -1);
    EXPECT_EQ(s.read_s8(), 5);
    EXPECT_EQ(s.read_u16(), 2);
    EXPECT_TRUE(s.read_bool());
    EXPECT_FALSE(s.read_bool());
    EXPECT_EQ(s.getBitIndex(), s.getBitsUsed());
}

TEST(ConfigFileExport, RepeatedKeysExportTheirCurrentValues)
{
    // The key order holds u8_a, u8_a! and u8_a! again, and the third line overwrote the second's
    // value, so the export gives 1, 3, 3.
    CBitStream s = exportOf("u8_a = 1\nu8_a = 2\nu8_a = 3\n");
    EXPECT_EQ(s.getBitsUsed(), 24u);
    EXPECT_EQ(s.read_u8(), 1);
    EXPECT_EQ(s.read_u8(), 3);
    EXPECT_EQ(s.read_u8(), 3);
}

TEST(ConfigFileExport, TextsEnterTheTableOnlyWhenGiven)
{
    HashedStringTable table;
    exportOf("$a = first\n@$list = x;  y\n$empty =\n", &table);
    EXPECT_EQ(table.lookup(NameHash("first")), "first");
    EXPECT_EQ(table.lookup(NameHash("x")), "x");
    EXPECT_EQ(table.lookup(NameHash("y")), "y");
    EXPECT_EQ(table.lookup(0x811C9DC5u), "");
    // The size proves that the blank value was entered, since an unknown hash also looks up as
    // blank.
    EXPECT_EQ(table.size(), 4u);

    exportOf("$a = other\n", nullptr);
    EXPECT_EQ(table.lookup(NameHash("other")), "");
}

TEST(ConfigFileExport, RemovedKeys)
{
    ConsoleCapture console;
    ConfigFile cfg = parse("u8_a = 1\n@u8_b = 1;2\nclr = 1;2;3\nu8_c = 5\n");
    cfg.fileName = "x.cfg";
    cfg.remove("@u8_b");
    cfg.remove("clr");
    CBitStream s;
    // Removed keys stay in the key order: the list still writes its 16-bit count, the colour
    // writes nothing.
    cfg.ExtractToBitStream(s, nullptr);
    EXPECT_EQ(s.getBitsUsed(), 8u + 16 + 8);

    cfg.remove("u8_a");
    CBitStream t;
    t.write_u8(9);
    // A removed plain value throws instead, and the stream keeps just the 8 bits it had.
    EXPECT_THROW(cfg.ExtractToBitStream(t, nullptr), ConfigFile::key_not_found);
    EXPECT_EQ(t.getBitsUsed(), 8u);
    EXPECT_EQ(console.count("Key not found [u8_a] in config file 'x.cfg'"), 1u);
}

TEST(HashedStringTable, FirstTextStays)
{
    HashedStringTable table;
    table.add(5, "five");
    table.add(5, "other");
    table.add(0, "zero");
    EXPECT_EQ(table.lookup(5), "five");
    EXPECT_EQ(table.lookup(0), "");
    EXPECT_EQ(table.lookup(6), "");
    EXPECT_EQ(table.add("blob"), NameHash("blob"));
    // Five and blob remain: the second text for 5 is ignored and hash 0 is not stored.
    EXPECT_EQ(table.size(), 2u);
    table.clear();
    EXPECT_EQ(table.lookup(5), "");
}

TEST(HashedStringTable, TravelsThroughAStream)
{
    HashedStringTable server;
    server.add("knight");
    server.add("archer");
    CBitStream s;
    server.Write(s);
    s.ResetBitIndex();

    HashedStringTable client;
    client.add("stale");
    EXPECT_TRUE(client.Read(s));
    EXPECT_EQ(client.size(), 2u);
    EXPECT_EQ(client.lookup(NameHash("archer")), "archer");
    EXPECT_EQ(client.lookup(NameHash("stale")), "");

    CBitStream truncated;
    truncated.write_u32(3);
    truncated.write_string("one");
    truncated.ResetBitIndex();
    // The count promises three texts but one follows; Read fails yet keeps the text it got.
    EXPECT_FALSE(client.Read(truncated));
    EXPECT_EQ(client.lookup(NameHash("one")), "one");
}
