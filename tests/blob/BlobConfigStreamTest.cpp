// The config stream a blob is built from: the exact bytes of a small config
// of ours as the blob's config load exports it into the content cache.
#include <gtest/gtest.h>

#include <vector>

#include "support/CapturingConsole.h"
#include "support/TestPaths.h"
#include "game/WorldTask.h"
#include "blob/Blob.h"
#include "components/ComponentRegistry.h"
#include "data/ContentCache.h"
#include "data/DataFolderPath.h"
#include "data/HashedStringTable.h"
#include "net/session/Net.h"

namespace {

struct Console : orvtest::CapturingConsole
{
    Console() { setConsole(this); }
    ~Console() override { setConsole(nullptr); }
};

std::vector<u8> usedBytes(const CBitStream& s)
{
    return std::vector<u8>(s.data.begin(), s.data.begin() + s.getBytesUsed());
}

TEST(BlobConfigStream, ExportsTheConfigKeysInFileOrderUpToTheEndMarker)
{
    Console console;
    CNet net;
    net.CreateServer();
    CWorldTask world;
    world.Start();
    CContentCache cache;
    const std::string path = orvtest::dataFile("blobs/lamp.cfg");

    CBlob* blob = server_CreateBlob(path, true);
    ASSERT_NE(blob, nullptr);
    CBitStream* stream = cache.FindConfigStream(path);
    ASSERT_NE(stream, nullptr);

    // Texts are 32-bit FNV-1a hashes, numbers keep their key's width, all
    // big-endian; the empty text hashes to the FNV offset basis.
    const std::vector<u8> expected = {
        0x81, 0x1C, 0x9D, 0xC5,                         // $sprite_factory =
        0x81, 0x1C, 0x9D, 0xC5, 0x81, 0x1C, 0x9D, 0xC5, // shape, movement: empty
        0x81, 0x1C, 0x9D, 0xC5, 0x81, 0x1C, 0x9D, 0xC5, // brain, attachment: empty
        0x81, 0x1C, 0x9D, 0xC5,                         // inventory: empty
        0x6B, 0xF0, 0xEF, 0x3B,                         // $name = lamp
        0x00, 0x02,                                     // two scripts:
        0x43, 0x8B, 0x71, 0x1B, 0x01, 0xFE, 0x5A, 0x92, // lamp.as, glow.as
        0x3F, 0x00, 0x00, 0x00,                         // f32 health = 0.5
        0xEC, 0x1D, 0x3B, 0x5B,                         // $inventory_name = Lamp
        0x28, 0x0C, 0x94, 0x38,                         // $inventory_icon = -
        0x01, 0x08, 0x08, 0x01, 0x02, 0x00,             // icon frame, its size, slots, stacks
    };
    EXPECT_EQ(usedBytes(*stream), expected);
    EXPECT_EQ(stream->getBitsUsed(), expected.size() * 8);
    EXPECT_EQ(getHashedStringTable().lookup(0x438B711Bu), "lamp.as");

    // The blob read its settings from those bytes.
    EXPECT_EQ(blob->blobName, "lamp");
    EXPECT_FLOAT_EQ(blob->initialHealth, 0.5f);
    EXPECT_EQ(blob->inventoryName, "Lamp");
    EXPECT_EQ(blob->inventorySlotHeight, 2);
    EXPECT_EQ(blob->inventoryMaxStacks, 0);
    EXPECT_EQ(blob->sprite, nullptr);
    world.Stop();
}

} // namespace

// Every kind a config may name is in the registry from its first use, in any
// program that makes blobs: a kind left out reads none of its settings, so
// the rest of the config (the blob's name, its scripts) would be read from
// the wrong place.
TEST(BlobConfigStream, EveryBuiltInComponentKindIsRegistered)
{
    struct Kind
    {
        ComponentRegistry::Category category;
        const char* name;
    };
    const Kind kinds[] = {
        {ComponentRegistry::Sprite, "generic_sprite"},         {ComponentRegistry::Shape, "box2d_shape"},
        {ComponentRegistry::Movement, "generic_movement"},     {ComponentRegistry::Attachment, "box2d_attachment"},
        {ComponentRegistry::Attachment, "generic_attachment"}, {ComponentRegistry::Inventory, "generic_inventory"},
        {ComponentRegistry::Brain, "generic_brain"},
    };
    for (const Kind& kind : kinds)
        EXPECT_NE(getComponentRegistry().findComponentFactory(kind.category, kind.name), nullptr) << kind.name;
    EXPECT_EQ(getComponentRegistry().findComponentFactory(ComponentRegistry::Movement, "box2d_shape"), nullptr);
}

namespace {
bool printedLine(const orvtest::CapturingConsole& console, const std::string& part)
{
    for (const std::string& text : console.texts())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace

// Where a blob config is loaded, whoever names it, a name outside the data
// and mods folders opens no file: the blob is invalid, with one line. (The
// unit tests run with the confinement off to read their configs from the
// source tree; the server never turns it off.)
TEST(BlobConfigStream, ConfigsOutsideTheDataFoldersAreRefusedWhereTheyAreLoaded)
{
    Console console;
    CNet net;
    net.CreateServer();
    CWorldTask world;
    world.Start();
    CContentCache cache;
    const std::string absolute = orvtest::dataFile("blobs/lamp.cfg");
    setBlobConfigsConfined(true);
    for (const std::string& name : {absolute, std::string("../outside.cfg"), std::string("Entities/../../outside.cfg")}) {
        SCOPED_TRACE(name);
        console.printed.clear();
        CBlob* blob = server_CreateBlob(name, true);
        EXPECT_TRUE(blob == nullptr || blob->invalid);
        EXPECT_TRUE(printedLine(console, "Refused blob config '" + name + "': outside the data and mods folders"));
        EXPECT_FALSE(printedLine(console, "Loading blob config from"));
        EXPECT_EQ(cache.FindConfigStream(name), nullptr);
    }
    setBlobConfigsConfined(false);
    CBlob* lamp = server_CreateBlob(absolute, true);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->invalid);
}

// A config naming a component kind this engine lacks is refused with a line
// naming the config and the kind; the same config with only the kinds this
// engine has gives a blob whose later fields (read after the brain's own
// settings) are right.
TEST(BlobConfigStream, AConfigNamingAMissingComponentKindIsRefusedWithTheKindNamed)
{
    Console console;
    CNet net;
    net.CreateServer();
    CWorldTask world;
    world.Start();
    CContentCache cache;
    const std::string path = orvtest::dataFile("blobs/unknown_kind.cfg");
    CBlob* blob = server_CreateBlob(path, true);
    EXPECT_TRUE(blob == nullptr || blob->invalid);
    EXPECT_TRUE(printedLine(console, "Refused blob config " + path));
    EXPECT_TRUE(printedLine(console, "\"lampsprite\""));

    const std::string lamp = orvtest::dataFile("blobs/lamp.cfg");
    CBlob* good = server_CreateBlob(lamp, true);
    ASSERT_NE(good, nullptr);
    EXPECT_FALSE(good->invalid);
    EXPECT_EQ(good->blobName, "lamp");
    world.Stop();
}
