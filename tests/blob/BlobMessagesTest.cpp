// Blob messages: the double-buffered queue (a message posted while messages
// are handled waits a tick), the parameter copy, the inventory messages'
// lines, and once message 69 checked against its counts and remaining bits.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/RepeatedRefusal.h"
#include "blob/Blob.h"
#include "components/ComponentWorld.h"
#include "components/BlobComponent.h"
#include "components/Inventory.h"
#include "net/OnceMessages.h"

namespace {

using componenttest::ComponentWorld;

// Lines holding the text among what the console printed.
long countLines(const componenttest::Console& console, const std::string& part)
{
    // Each line adds 0 or 1, so a line that holds the text twice still counts once.
    long n = 0;
    for (const std::string& line : console.texts())
        n += line.find(part) != std::string::npos;
    return n;
}

// Gives a failed check the whole console output to show.
std::string joined(const componenttest::Console& console)
{
    std::string all;
    for (const std::string& line : console.texts())
        all += line + "\n";
    return all;
}

// One handled message, with the tick in which the handling took place and not the one in which it
// was posted.
struct Seen
{
    int tick;
    u16 id;
    u32 value; // the first u16 of the parameters, 0xFFFFFFFF when there was none
};

// A component that notes every message it is handed; message 100 posts 101.
struct Recorder : CBlobComponent
{
    Recorder(CBlob* owner, std::vector<Seen>& log, const int& tick) : CBlobComponent(owner), log(log), tick(tick)
    {
        className = "CRecorder";
    }
    bool HandleMessage(u16 id, CBitStream& params) override
    {
        u16 value = 0;
        // The marker for a failed read lies above the u16 range, so a real parameter of 0xFFFF
        // cannot be mistaken for it.
        log.push_back({tick, id, params.saferead_u16(value) ? value : 0xFFFFFFFFu});
        // Posts from inside the handling, which is the case the double buffer exists for: 101 must
        // not turn up in the same tick as 100.
        if (id == 100)
            blob->SendMessage(101, CBitStream(), false);
        return false;
    }
    // Both are references into the fixture: the log is shared with the test, and the tick number
    // is read afresh at each message. They must stay alive as long as messages can reach this
    // component.
    std::vector<Seen>& log;
    const int& tick;
};

struct BlobMessages : ComponentWorld
{
    std::vector<Seen> seen;
    int tickNumber = 0;

    CBlob* make(const char* file) { return spawn(orvtest::dataFile(std::string("blobs/") + file), Vec2f(40, 40)); }
    CBlob* recording()
    {
        CBlob* blob = make("crate.cfg");
        // The pointer is not kept: the base constructor receives the blob, and from then on the
        // blob's messages reach the recorder.
        new Recorder(blob, seen, tickNumber);
        return blob;
    }
    void step()
    {
        // Counted up before the world ticks, so messages handled in the first step are noted with
        // tick 1.
        ++tickNumber;
        tick();
    }
};

// The bit index is left behind the value. That is fine for SendMessage, whose handlers still read
// from the start, but a stream handed directly to HandleMessage has to be reset first.
CBitStream u16Params(u16 value)
{
    CBitStream params;
    params.write_u16(value);
    return params;
}

// Builds the body of message 69: three u16 of header, 48 bits, then the parameter bytes. The bit
// count is passed apart from the bytes so that a test can announce more or fewer bits than it
// sends. The index is reset so that the receiver starts at the header.
CBitStream record69(u16 netId, u16 id, u16 bitCount, const std::vector<u8>& bytes)
{
    CBitStream out;
    out.write_u16(netId);
    out.write_u16(id);
    out.write_u16(bitCount);
    for (u8 b : bytes)
        out.write_u8(b);
    out.ResetBitIndex();
    return out;
}

} // namespace

TEST_F(BlobMessages, AMessagePostedWhileMessagesAreHandledWaitsATick)
{
    CBlob* blob = recording();
    {
        CBitStream params = u16Params(0xBEEF);
        blob->SendMessage(100, params, false);
        // The queue keeps its own copy: the poster's stream may change at once.
        params.ResetBitIndex();
        params.write_u16(0x1111);
    }
    blob->SendMessage(7, CBitStream(), false);
    step();
    // Two and not three: 100 and 7 are handled in the order they were posted, and 101 is still
    // waiting.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tick, 1);
    EXPECT_EQ(seen[0].id, 100);
    EXPECT_EQ(seen[0].value, 0xBEEFu);
    EXPECT_EQ(seen[1].id, 7);
    EXPECT_EQ(seen[1].value, 0xFFFFFFFFu);
    // 101 was posted during tick 1's handling and waits for tick 2.
    step();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].tick, 2);
    EXPECT_EQ(seen[2].id, 101);
    // A further tick brings nothing, so a handled queue is emptied and not run again.
    step();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(BlobMessages, ABroadcastOnTheServerQueuesOnceMessage69)
{
    CBlob* blob = make("crate.cfg");
    // Drops whatever making the blob may have queued, so the count below is that of the two
    // broadcasts.
    queuedOnceMessages().clear();
    blob->SendMessage(9, CBitStream(), true);
    blob->SendMessage(9, u16Params(0x0102), true);
    ASSERT_EQ(queuedOnceMessages().size(), 2u);
    const OnceMessage& empty = queuedOnceMessages()[0];
    EXPECT_EQ(empty.type, 69);
    EXPECT_EQ(empty.netId, blob->netId);
    // Without parameters just the header is left: 3 x 16 = 48 bits.
    EXPECT_EQ(empty.payload.getBitsUsed(), 48u);
    // A copy, so that resetting and reading it leaves the queued message as it is.
    CBitStream body = queuedOnceMessages()[1].payload;
    body.ResetBitIndex();
    EXPECT_EQ(body.read_u16(), blob->netId);
    EXPECT_EQ(body.read_u16(), 9);
    EXPECT_EQ(body.read_u16(), 16);
    EXPECT_EQ(body.read_u16(), 0x0102);
}

// The rows run in order on one crate, and each starts from the state the last one left. The chest
// row puts the crate in, the two rows after it must leave it there, and the last one takes it out.
TEST_F(BlobMessages, TheInventoryMessagesPutInAndOutOrSayWhyNot)
{
    CBlob* chest = make("chest.cfg");
    CBlob* crate = make("crate.cfg");
    CBlob* other = make("crate.cfg");
    struct Case
    {
        const char* what;
        u16 id;
        std::vector<u16> params;
        std::string line; // empty: no line
        bool inside;
    };
    const std::string me = "[my id " + std::to_string(crate->netId) + " - crate]";
    const std::vector<Case> cases = {
        {"no parameters", MSG_INVENTORY_PUTIN, {}, "Bad CBitStream read call!", false},
        {"no parameters", MSG_INVENTORY_PUTIN, {}, "Couldn't find inventory blob, wasn't it yet created? " + me, false},
        {"an unknown blob", MSG_INVENTORY_PUTIN, {999}, "Couldn't find inventory blob, wasn't it yet created? " + me, false},
        {"a reserved id", MSG_INVENTORY_PUTIN, {0xFFFA}, "Net object not found. Id = 0", false},
        {"a blob without inventory", MSG_INVENTORY_PUTIN, {other->netId},
         "MSG_INVENTORY_PUTIN: Couldn't find inventory " + me + " [blob id " + std::to_string(other->netId) + " - crate]",
         false},
        {"the chest", MSG_INVENTORY_PUTIN, {chest->netId}, "", true},
        {"out of another blob", MSG_INVENTORY_PUTOUT, {other->netId}, "", true},
        {"out with no parameters", MSG_INVENTORY_PUTOUT, {}, "Bad CBitStream read call!", true},
        {"out of the chest", MSG_INVENTORY_PUTOUT, {chest->netId}, "", false},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so an expected line is counted in this row's output alone.
        console.printed.clear();
        CBitStream params;
        for (u16 v : c.params)
            params.write_u16(v);
        params.ResetBitIndex();
        // True comes back for the refused rows as well, so the result does not tell whether the
        // item moved. The crate's inventoryBlob and the chest's own list, checked below, do.
        EXPECT_TRUE(crate->HandleMessage(c.id, params)) << c.what;
        if (!c.line.empty())
            EXPECT_EQ(countLines(console, c.line), 1) << c.what << "\n" << joined(console);
        else
            EXPECT_TRUE(console.texts().empty()) << c.what << "\n" << joined(console);
        EXPECT_EQ(crate->inventoryBlob == chest, c.inside) << c.what;
        EXPECT_EQ(chest->inventory->isInInventory(crate), c.inside) << c.what;
    }
    // The die message ends the blob, and it is gone from the inventory.
    ASSERT_TRUE(chest->inventory->PutItem(crate));
    // Unlike the rows above this goes through the queue, so the crate dies in the next step and
    // not at the call.
    crate->SendMessage(MSG_DIE, u16Params(1), false);
    step();
    EXPECT_TRUE(crate->isDead());
    EXPECT_EQ(crate->inventoryBlob, nullptr);
    EXPECT_EQ(chest->inventory->getItemsCount(), 0);
}

// A script sending inventory messages that name no holder, or a holder
// without an inventory, and a server sending message 69 for a blob its
// client does not know, every tick: a few lines a second, the first at once.
TEST_F(BlobMessages, BadMessagesEveryTickPrintAFewLinesASecond)
{
    CBlob* crate = make("crate.cfg");
    CBlob* other = make("crate.cfg");
    const std::string me = "[my id " + std::to_string(crate->netId) + " - crate]";
    // Makes one action to repeat. The holder is captured by value because the parameter is gone
    // once putIn returns, and each call builds a new stream because reading moves the bit index.
    const auto putIn = [&](u16 holder) {
        return [&, holder] {
            CBitStream params;
            params.write_u16(holder);
            params.ResetBitIndex();
            EXPECT_TRUE(crate->HandleMessage(MSG_INVENTORY_PUTIN, params));
        };
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"an unknown holder", "MSG_INVENTORY_PUTIN: Couldn't find inventory blob, wasn't it yet created? " + me, putIn(999)},
        {"a holder without an inventory",
         "MSG_INVENTORY_PUTIN: Couldn't find inventory " + me + " [blob id " + std::to_string(other->netId) + " - crate]",
         putIn(other->netId)},
        {"message 69 for an unknown net id", "Object for command not found (PACKET_SNAPSHOT_ONCE_BLOBMSG) id 999 type 7 skip 16",
         [&] {
             // The process is a client just for the receiving and turns back into the server on
             // each call, so the other actions and the check after them run as the server.
             becomeClient();
             // Well formed, with 16 bits announced and two bytes sent, so the unknown id is the
             // sole reason for the console line.
             CBitStream in = record69(999, 7, 16, {1, 2});
             EXPECT_TRUE(ReceiveBlobMessage(in));
             becomeServer();
         }},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectFewASecond([&] { return console.texts(); }, refusal);
    EXPECT_EQ(crate->inventoryBlob, nullptr);
}

// There is no step() in this test: whatever the recorder sees was handled inside
// ReceiveBlobMessage itself, without passing through the tick queue.
TEST_F(BlobMessages, Message69IsHandledAtOnceAndAShortOrOverlongRecordIsRefused)
{
    CBlob* blob = recording();
    // Message 69 comes from the server to its clients.
    becomeClient();
    const u16 id = blob->netId;
    struct Case
    {
        const char* what;
        CBitStream in;
        bool accepted;
        std::vector<u32> values; // what the recorder saw
        std::string line;
        // An accepted record ends at 48 header bits plus the announced ones, even when no blob
        // takes it or the handler fails to read: 48 + 8 = 56. That keeps a following record
        // aligned. A record announcing too much is refused with the index at the end of the
        // stream, 64.
        u32 endBit; // where reading stopped
    };
    std::vector<Case> cases;
    cases.push_back({"one record", record69(id, 5, 16, {0xAB, 0xCD}), true, {0xABCD}, "", 64});
    cases.push_back({"no parameters", record69(id, 5, 0, {}), true, {0xFFFFFFFF}, "", 48});
    cases.push_back({"a header cut short", record69(id, 5, 0, {}), false, {}, "shorter than its header", 40});
    cases.push_back({"more bits announced than sent", record69(id, 5, 32, {0xAB, 0xCD}), false, {},
                     "32 parameter bits announced, 16 left", 64});
    // Accepted although no blob receives it: the result tells whether the record was well formed,
    // not whether its blob was found.
    cases.push_back({"a reserved id", record69(0xFFFB, 5, 8, {1}), true, {}, "Net object not found. Id = 0", 56});
    cases.push_back({"an unknown id", record69(999, 5, 8, {1}), true, {},
                     "Object for command not found (PACKET_SNAPSHOT_ONCE_BLOBMSG) id 999 type 5 skip 8", 56});
    // A handler reads no further than its own parameter bits.
    cases.push_back({"eight bits read as sixteen", record69(id, 5, 8, {0xAB, 0xCD}), true, {0xFFFFFFFF}, "", 56});
    for (Case& c : cases) {
        if (std::string(c.what) == "a header cut short") {
            // record69 can only write whole headers, so this row copies the first 40 of the 48
            // bits. Both ids survive, and 8 bits are left of the 16 that hold the count.
            CBitStream cut;
            cut.writeBitStream(&c.in, 0, 40);
            cut.ResetBitIndex();
            c.in = cut;
        }
        seen.clear();
        console.printed.clear();
        EXPECT_EQ(ReceiveBlobMessage(c.in), c.accepted) << c.what;
        std::vector<u32> values;
        for (const Seen& s : seen)
            values.push_back(s.value);
        EXPECT_EQ(values, c.values) << c.what;
        // Rows without an expected line may print other things, but nothing with "rror", which
        // matches both "Error" and "error".
        if (!c.line.empty())
            EXPECT_EQ(countLines(console, c.line), 1) << c.what << "\n" << joined(console);
        else
            EXPECT_EQ(countLines(console, "rror"), 0) << c.what << "\n" << joined(console);
        EXPECT_EQ(c.in.getBitIndex(), c.endBit) << c.what;
    }
    // Two records in one stream: each is read behind the last.
    CBitStream pair = record69(id, 5, 8, {0x12});
    // Writing happens at the bit index, which record69 left at 0; without this move the second
    // record would overwrite the first.
    pair.SetBitIndex(pair.getBitsUsed());
    pair.write_u16(id);
    pair.write_u16(6);
    pair.write_u16(16);
    pair.write_u16(0x7788);
    pair.ResetBitIndex();
    seen.clear();
    EXPECT_TRUE(ReceiveBlobMessage(pair));
    // The first record is 48 + 8 = 56 bits long, so this call has to start at bit 56, which is not
    // a multiple of 16. Had the first call stopped anywhere else, the id and value checked below
    // would be wrong.
    EXPECT_TRUE(ReceiveBlobMessage(pair));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, 5);
    EXPECT_EQ(seen[1].id, 6);
    EXPECT_EQ(seen[1].value, 0x7788u);
    // The die message through 69 ends the blob.
    CBitStream die = record69(id, MSG_DIE, 0, {});
    EXPECT_TRUE(ReceiveBlobMessage(die));
    // Dead as soon as the call returns, where the die message sent through the queue above needed
    // a step.
    EXPECT_TRUE(blob->isDead());
}
