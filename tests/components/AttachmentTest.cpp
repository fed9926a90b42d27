// The attachment component and its points: construction from the blob
// config, the point queries, world positions, the pairs that blobs make and
// undo, carrying, counting and taking by name, replication, and that no blob
// that goes away stays on a point.
#include "ComponentWorld.h"

#include <cmath>
#include <string>
#include <vector>

#include "components/Attachment.h"
#include "support/RepeatedRefusal.h"
#include "components/ComponentRegistry.h"
#include "components/Movement.h"
#include "components/Shape.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"

using namespace componenttest;

namespace {

// A config stream holding only an attachment's settings: no scripts, then
// the list items as hashed strings.
CBitStream attachmentSettings(const std::vector<std::string>& items)
{
    // The component reads this stream front to back: a script count, an item count, then one
    // 32-bit hash per item. With the script count at 0 the item count follows directly, so both
    // counts must stay ahead of the items and in this order.
    CBitStream config;
    config.write_u16(0);
    config.write_u16(static_cast<u16>(items.size()));
    for (const std::string& item : items) {
        // The stream carries the hash alone, so the text has to be in the table before a component
        // reads the config. Without this the component could not turn the hash back into a name or
        // a number.
        getHashedStringTable().add(NameHash(item), item);
        config.write_u32(NameHash(item));
    }
    // Writing and reading share one bit position, so it is put back to the start here and the
    // stream leaves ready to be read.
    config.ResetBitIndex();
    return config;
}

// The three configs differ in the points they bring. A holder starts with one "PICKUP" socket, a
// parcel brings the plug that fits it, and a bare blob has an attachment component with an empty
// list. Point indexes in the tests follow from that: the first point added to a bare blob is 0,
// the first one added to a holder is 1.
struct AttachmentWorld : ComponentWorld
{
    std::string holderCfg = orvtest::dataFile("blobs/holder.cfg");
    std::string parcelCfg = orvtest::dataFile("blobs/parcel.cfg");
    std::string bareCfg = orvtest::dataFile("blobs/bare.cfg");

    // A fatal assertion leaves this helper and not the test that called it. For a blob without
    // movement the failure is recorded, the blob stays unturned and the test runs on.
    void face(CBlob* blob, bool left)
    {
        ASSERT_NE(blob->movement, nullptr);
        blob->movement->vars.facing_left = left;
    }
    // Carries a parcel in the holder's "PICKUP" socket.
    void carry(CBlob* holder, CBlob* parcel)
    {
        // The pickup is a server action, so this must run while the world is in the server role.
        // The second check makes sure that the holder's own query agrees with the result of the
        // call.
        ASSERT_TRUE(holder->server_Pickup(parcel));
        ASSERT_EQ(holder->getCarriedBlob(), parcel);
    }
    // A blob made only to hold points that the test adds itself.
    CBlob* bare(Vec2f at = Vec2f(40, 40)) { return spawn(bareCfg, at); }
};

} // namespace

TEST(AttachmentRegistry, BothKindsAreRegisteredInSortedOrder)
{
    // Factories are found by their full name, so the bare word "attachment" finds nothing. The
    // names are compared as an ordered list, which means a new kind has to be added to the
    // expected list at its sorted place.
    ComponentRegistry& registry = getComponentRegistry();
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Attachment, "box2d_attachment"),
              &CreateBox2DAttachment);
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Attachment, "generic_attachment"),
              &CreateGenericAttachment);
    EXPECT_EQ(registry.findComponentFactory(ComponentRegistry::Attachment, "attachment"), nullptr);
    const std::vector<std::string> expected = {"box2d_attachment", "generic_attachment"};
    EXPECT_EQ(registry.names(ComponentRegistry::Attachment), expected);
}

TEST(AttachmentConfig, NumbersParseAsDecimalIntegersUpToTheFirstOtherCharacter)
{
    // Leading blanks and one sign are accepted, then digits up to the first other character: "4.9"
    // stops at the dot and gives 4, "0x7F" stops at the x and gives 0. Text without digits gives
    // 0. Too large a number wraps to 32 bits: 4294967297 is 2^32 + 1 and gives 1. The smallest
    // value is written as a subtraction because 2147483648 does not fit a 32-bit int before the
    // minus is applied.
    const struct
    {
        const char* text;
        s32 value;
    } cases[] = {{"0", 0}, {"-3", -3}, {"  +12abc", 12}, {"4.9", 4}, {"-", 0}, {"x7", 0}, {"", 0}, {"0x7F", 0},
                 {"4294967297", 1}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseConfigInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(AttachmentWorld, ConfigGroupsOfSixMakePointsAndATrailingGroupTakesWhatItHas)
{
    // The local blob hides the fixture's member of the same name, which is the config path, so the
    // path has to be reached through this->.
    CBlob* ball = spawn(this->ball, Vec2f(40, 40));
    ASSERT_NE(ball, nullptr);
    // A group reads as name, x, y, plug flag, keys flag, radius. A fourth item of 0 makes a socket
    // and a nonzero one a plug, so the 5 in SEAT gives a plug; a fifth item of 1 gives the keys
    // 0x7F and 0 gives none. These 20 items are three full groups and two left over: TAIL gets its
    // name and x = 9, and the rest falls back to zeros and to a plug, although a written "0" would
    // have made it a socket.
    CBitStream config = attachmentSettings(
        {"PICKUP", "0", "-3", "0", "1", "4", "PICKUP", "0", "-3", "1", "1", "4", "SEAT", " 7", "2", "5", "0", "1",
         "TAIL", "9"});
    // The constructor also hooks the new component to the blob, so no separate call sets
    // ball->attachment. The pointer kept here serves the queries below and is not deleted by the
    // test.
    auto* attachment = new CGenericAttachment(config, ball);
    EXPECT_EQ(ball->attachment, attachment);
    ASSERT_EQ(attachment->getPointCount(), 4);
    const struct
    {
        const char* name;
        Vec2f offset;
        bool socket;
        u16 keys;
        f32 radius;
    } expected[] = {{"PICKUP", Vec2f(0, -3), true, 0x7F, 4.0f},
                    {"PICKUP", Vec2f(0, -3), false, 0x7F, 4.0f},
                    {"SEAT", Vec2f(7, 2), false, 0, 1.0f},
                    {"TAIL", Vec2f(9, 0), false, 0, 0.0f}};
    for (s32 i = 0; i < 4; ++i) {
        AttachmentPoint* point = attachment->getPoint(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(point->name, expected[i].name);
        EXPECT_EQ(point->offset, expected[i].offset);
        EXPECT_EQ(point->socket, expected[i].socket);
        EXPECT_EQ(point->keysToTake, expected[i].keys);
        EXPECT_EQ(point->radius, expected[i].radius);
        EXPECT_EQ(point->id, i);
        EXPECT_EQ(point->offsetZ, 0.0f);
        EXPECT_FALSE(point->controller);
        EXPECT_EQ(point->getBlob(), ball);
    }
    // An index one past the end and a negative one both answer null; neither is clamped to a
    // neighbouring point.
    EXPECT_EQ(attachment->getPoint(4), nullptr);
    EXPECT_EQ(attachment->getPoint(-1), nullptr);
    // A point added later gets the next index even when its name repeats.
    AttachmentPoint* added = attachment->AddAttachmentPoint("SEAT", true);
    // The two lookups by name differ. By name alone the first match wins, which is the plug at
    // index 2; with the socket flag the plug is passed over and the new socket at index 4 is
    // found.
    EXPECT_EQ(added->id, 4);
    EXPECT_EQ(attachment->getAttachmentPointByName("SEAT"), attachment->getPoint(2));
    EXPECT_EQ(attachment->getAttachmentPoint("SEAT", true), added);
    EXPECT_EQ(attachment->getAttachmentPointByID(4), added);
}

TEST_F(AttachmentWorld, TheHolderConfigGivesOneSocketTakingTheControllerKeys)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    ASSERT_NE(holder, nullptr);
    // The other checks would hold for either kind of component, so the cast is what pins the
    // holder's config to the box2d kind.
    ASSERT_NE(dynamic_cast<CBox2DAttachment*>(holder->attachment), nullptr);
    ASSERT_EQ(holder->getAttachmentPointCount(), 1);
    AttachmentPoint* point = holder->getAttachmentPoint(0);
    EXPECT_EQ(point->name, "PICKUP");
    EXPECT_TRUE(point->socket);
    EXPECT_EQ(point->offset, Vec2f(0, -3));
    EXPECT_EQ(point->keysToTake, 0x7F);
    EXPECT_EQ(point->radius, 4.0f);
    EXPECT_EQ(holder->getAttachmentPoint(1), nullptr);
    EXPECT_EQ(holder->getAttachmentPoint(-1), nullptr);
}

TEST_F(AttachmentWorld, GetAttachedBlobAnswersTheIndexthOccupiedSocketOfTheName)
{
    // The index counts occupied sockets, not points. With {true, false, true} and index 1 the plug
    // in the middle is passed over, so the answer is the occupant of point 2. With {false, true}
    // there is one occupied socket, so index 0 answers point 1 and index 1 answers null. Negative
    // and too large indexes answer null as well.
    struct Case
    {
        std::vector<bool> sockets; // the occupied points of the name, in order
        s32 index;
        s32 answer; // the point whose occupant is answered, -1 for null
    } cases[] = {
        {{true, false, true}, 1, 2}, {{false, true}, 1, -1}, {{false, true}, 0, 1},
        {{true, false, true}, 0, 0}, {{true, false, true}, 3, -1}, {{true}, -1, -1}, {{false, false, true}, 0, 2},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh owner, since points added for one case would otherwise shift the
        // counting in the next.
        CBlob* owner = bare();
        std::vector<CBlob*> occupants;
        // A free socket of the name and an occupied socket of another name are never counted.
        owner->attachment->AddAttachmentPoint("P", true);
        owner->attachment->AddAttachmentPoint("Q", true)->AttachBlob(bare(), 0, false, Vec2f());
        for (bool socket : c.sockets) {
            CBlob* occupant = bare();
            // Calling AttachBlob on the point itself fills a plug as readily as a socket. Going
            // through server_AttachTo would not give occupied plugs on the owner's side, which the
            // cases need.
            owner->attachment->AddAttachmentPoint("P", socket)->AttachBlob(occupant, 0, false, Vec2f());
            occupants.push_back(occupant);
        }
        CBlob* expected = c.answer < 0 ? nullptr : occupants[size_t(c.answer)];
        EXPECT_EQ(owner->attachment->getAttachedBlob("P", c.index), expected) << "index " << c.index;
        // This count takes in plugs and sockets of every name, unlike the query above. For {true,
        // false, true} it is 3 plus the one in "Q", so 4; the free "P" socket adds nothing.
        EXPECT_EQ(owner->attachment->getOccupiedCount(), s32(c.sockets.size()) + 1);
    }
}

TEST_F(AttachmentWorld, APointTurnsWithItsOwnerAndMirrorsWhenItFacesLeft)
{
    // The mirroring comes before the turn. Facing right, (10, 0) turned by 90 degrees gives (0,
    // 10). Facing left, it first becomes (-10, 0) and then turns to (0, -10). The comparison
    // allows 1e-4 because the turn goes through floating-point sine and cosine.
    CBlob* holder = spawn(holderCfg, Vec2f(100, 50));
    AttachmentPoint* point = holder->attachment->AddAttachmentPoint("ARM", true);
    point->offset = Vec2f(10, 0);
    holder->shape->SetAngleDegrees(90.0f);
    const Vec2f at = holder->getPosition();
    const struct
    {
        bool left;
        Vec2f expected;
    } cases[] = {{false, Vec2f(0, 10)}, {true, Vec2f(0, -10)}};
    for (const auto& c : cases) {
        face(holder, c.left);
        const Vec2f p = point->getPosition() - at;
        EXPECT_NEAR(p.X, c.expected.X, 1e-4f) << (c.left ? "left" : "right");
        EXPECT_NEAR(p.Y, c.expected.Y, 1e-4f) << (c.left ? "left" : "right");
        EXPECT_EQ(holder->getAbsoluteAttachmentPoint(point), point->getPosition());
    }
    // Without a point the query falls back to the owner's own position.
    EXPECT_EQ(holder->getAbsoluteAttachmentPoint(nullptr), at);
    // Unturned: an occupied point with the counterpart's offset equal to its own lies on the owner.
    holder->shape->SetAngleDegrees(0.0f);
    face(holder, false);
    // While a point is occupied, the occupant's offset is taken off its own: 4 - 4 leaves 0, so
    // the point falls on the owner's position.
    point->offset = Vec2f(4, 0);
    point->AttachBlob(bare(), 0, false, Vec2f(4, 0));
    EXPECT_EQ(point->getPosition(), at);
}

TEST_F(AttachmentWorld, PositionWithOffsetMirrorsXUnlessTheBlobFacesLeft)
{
    // The side that gets mirrored is the opposite of the one for attachment points: here facing
    // left keeps (4, 2) as it is and facing right turns it into (-4, 2). An offset meant for one
    // of the two functions therefore comes out mirrored in the other.
    CBlob* holder = spawn(holderCfg, Vec2f(100, 50));
    const Vec2f at = holder->getPosition();
    face(holder, true);
    EXPECT_EQ(holder->getPositionWithOffset(Vec2f(4, 2)), at + Vec2f(4, 2));
    face(holder, false);
    EXPECT_EQ(holder->getPositionWithOffset(Vec2f(4, 2)), at + Vec2f(-4, 2));
}

TEST_F(AttachmentWorld, AttachingMakesAPlugOfTheSocketsNameOnceAndBothSidesKnow)
{
    CBlob* holder = bare();
    CBlob* rider = bare();
    AttachmentPoint* seat = holder->attachment->AddAttachmentPoint("SEAT", true);
    // The low byte of 0x0300 is zero on purpose for the checks below: the new plug copies the full
    // 0x0300 into keysToTake, while takenKeys keeps just the low byte and so ends as 0x00. A value
    // such as 0x7F could not show the difference.
    seat->keysToTake = 0x0300;
    seat->offset = Vec2f(1, 2);
    ASSERT_TRUE(holder->server_AttachTo(rider, "SEAT"));
    ASSERT_EQ(rider->getAttachmentPointCount(), 1);
    AttachmentPoint* plug = rider->getAttachmentPoint(0);
    EXPECT_FALSE(plug->socket);
    EXPECT_EQ(plug->name, "SEAT");
    EXPECT_EQ(plug->keysToTake, 0x0300);
    EXPECT_EQ(seat->getOccupied(), rider);
    EXPECT_EQ(plug->getOccupied(), holder);
    // Only the low eight bits of the counterpart's keys travel.
    EXPECT_EQ(plug->takenKeys, 0x00);
    // Each side stores the offset of the other, so the plug holds the seat's (1, 2) here.
    EXPECT_EQ(plug->occupied_offset, Vec2f(1, 2));
    // The two tests look at different sides of the pair. hasAttached asks whether a socket is
    // filled, which is true of the holder; isAttached asks whether a plug is, which is true of the
    // rider. isAttachedTo holds in both directions.
    EXPECT_TRUE(holder->hasAttached());
    EXPECT_FALSE(holder->isAttached());
    EXPECT_TRUE(rider->isAttached());
    EXPECT_TRUE(holder->isAttachedTo(rider));
    EXPECT_TRUE(rider->isAttachedTo(holder));
    EXPECT_TRUE(holder->isAttachedToPoint("SEAT"));
    EXPECT_FALSE(holder->isAttachedToPoint("PICKUP"));
    EXPECT_EQ(holder->attachment->occupiedSockets, 1);
    EXPECT_EQ(rider->attachment->occupiedPlugs, 1);
    EXPECT_EQ(holder->attachment->pointsGivenOccupant, 1);
    EXPECT_EQ(rider->attachment->pointsGivenOccupant, 1);
    // The blobs keep the same counts beside their component pointers.
    EXPECT_EQ(holder->attachmentPointsGivenOccupant, 1);
    EXPECT_EQ(rider->attachmentPointsGivenOccupant, 1);

    // One call empties both sides, whichever blob it is made on, and a second call finds no pair
    // and returns false. The emptied plug stays in the rider's list, so the attach at the end
    // finds it by name and the count stays at 1.
    ASSERT_TRUE(holder->server_DetachFrom(rider));
    EXPECT_FALSE(plug->isOccupied());
    EXPECT_FALSE(seat->isOccupied());
    EXPECT_FALSE(holder->server_DetachFrom(rider));
    EXPECT_EQ(holder->attachment->occupiedSockets, 0);
    EXPECT_EQ(rider->attachment->occupiedPlugs, 0);
    // Emptied points are counted no longer: the tests answer without a walk.
    EXPECT_EQ(holder->attachment->pointsGivenOccupant, 0);
    EXPECT_EQ(rider->attachment->pointsGivenOccupant, 0);
    EXPECT_EQ(holder->attachmentPointsGivenOccupant, 0);
    EXPECT_EQ(rider->attachmentPointsGivenOccupant, 0);
    EXPECT_FALSE(holder->hasAttached());
    EXPECT_FALSE(rider->isAttached());
    EXPECT_FALSE(holder->isAttachedTo(rider));
    // A second attach reuses the plug.
    ASSERT_TRUE(holder->server_AttachTo(rider, s32(0)));
    EXPECT_EQ(rider->getAttachmentPointCount(), 1);
}

TEST_F(AttachmentWorld, AttachByNameFailsWhenAPlugOfThatNameComesFirst)
{
    CBlob* holder = bare();
    CBlob* rider = bare();
    // The search by name stops at the first "SEAT", the plug at index 0, and does not go on to the
    // socket at index 1. The attempt fails before a plug is made on the rider, so its list stays
    // empty. Attaching by index reaches the socket that the name hides.
    holder->attachment->AddAttachmentPoint("SEAT", false);
    holder->attachment->AddAttachmentPoint("SEAT", true);
    EXPECT_FALSE(holder->server_AttachTo(rider, "SEAT"));
    EXPECT_FALSE(rider->isAttached());
    EXPECT_EQ(rider->getAttachmentPointCount(), 0);
    // By index: outside the list fails; the socket itself works.
    EXPECT_FALSE(holder->server_AttachTo(rider, s32(-1)));
    EXPECT_FALSE(holder->server_AttachTo(rider, s32(2)));
    EXPECT_FALSE(holder->server_AttachTo(holder, s32(1)));
    EXPECT_TRUE(holder->server_AttachTo(rider, s32(1)));
}

TEST_F(AttachmentWorld, AttachingRefusesOnAClientAPointOfAnotherBlobAndAGoneBlob)
{
    CBlob* holder = bare();
    CBlob* other = bare();
    CBlob* rider = bare();
    holder->attachment->AddAttachmentPoint("SEAT", true);
    AttachmentPoint* foreign = other->attachment->AddAttachmentPoint("SEAT", true);
    EXPECT_FALSE(holder->server_AttachTo(rider, foreign));
    EXPECT_FALSE(foreign->isOccupied());
    becomeClient();
    EXPECT_FALSE(holder->server_AttachTo(rider, "SEAT"));
    // The server role is restored before the last attempt, so that its refusal comes from the
    // removed rider and not from the role. The rider is still read after Remove, so the test
    // relies on the object outliving that call.
    becomeServer();
    rider->Remove();
    EXPECT_FALSE(holder->server_AttachTo(rider, "SEAT"));
    EXPECT_EQ(rider->getAttachmentPointCount(), 0);
    EXPECT_FALSE(holder->hasAttached());
}

TEST_F(AttachmentWorld, PickingUpDropsTheOldCarriedBlobFirst)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* first = spawn(parcelCfg, Vec2f(60, 40));
    CBlob* second = spawn(parcelCfg, Vec2f(80, 40));
    EXPECT_TRUE(first->canBePickedUp(holder));
    carry(holder, first);
    EXPECT_FALSE(first->canBePickedUp(holder)); // its plug is taken
    // The carried blob is pinned to the socket by the holder's tick.
    holder->setPosition(Vec2f(30, 60));
    holder->UpdateAttachments();
    EXPECT_EQ(first->getPosition(), holder->getAttachmentPoint(0)->getPosition());
    // Already held by this holder: refused.
    EXPECT_FALSE(holder->server_Pickup(first));
    // The holder has a single socket, so the second parcel can go in only after the first has been
    // detached. The checks after it make sure that both sides of the old pair were cleared.
    ASSERT_TRUE(holder->server_Pickup(second));
    EXPECT_EQ(holder->getCarriedBlob(), second);
    EXPECT_FALSE(first->isAttached());
    EXPECT_FALSE(first->isAttachedTo(holder));
    // A blob cannot pick itself up, nor can a blob without points; null gets the warning.
    EXPECT_FALSE(holder->server_Pickup(holder));
    EXPECT_FALSE(spawn(ball, Vec2f(10, 10))->server_Pickup(first));
    EXPECT_FALSE(holder->server_Pickup(nullptr));
    EXPECT_TRUE(console.saw("Tried to attach a null blob."));
    // Dropping goes through the detach command, which the server runs at once.
    holder->DropCarried();
    EXPECT_EQ(holder->getCarriedBlob(), nullptr);
    EXPECT_FALSE(second->isAttached());
}

// Holders that carry one another down a chain: the last may not close the
// ring by taking the first, whether it picks it up or attaches it to its
// socket, for rings of two, three and four; the chain stays as it was, and
// once its first link is undone the last takes the first.
TEST_F(AttachmentWorld, NoRingOfBlobsCarryingOneAnotherIsMade)
{
    // With a ring of two, the last and the first are already a pair. With three, A carries B and B
    // carries C; C taking A must fail although C and A are not attached to each other, so looking
    // at direct pairs is not enough and the whole chain has to be followed.
    for (size_t ring : {2u, 3u, 4u}) {
        std::vector<CBlob*> chain;
        for (size_t i = 0; i < ring; ++i)
            chain.push_back(spawn(holderCfg, Vec2f(40.0f + 30.0f * f32(i), 40)));
        for (size_t i = 0; i + 1 < ring; ++i)
            carry(chain[i], chain[i + 1]);
        CBlob* first = chain.front();
        CBlob* last = chain.back();
        // All three routes into a socket are tried, since a check placed in just one of them would
        // leave the ring open to the others.
        EXPECT_FALSE(last->server_Pickup(first)) << ring;
        EXPECT_FALSE(last->server_AttachTo(first, "PICKUP")) << ring;
        EXPECT_FALSE(last->server_AttachTo(first, s32(0))) << ring;
        EXPECT_EQ(last->getCarriedBlob(), nullptr) << ring;
        EXPECT_FALSE(first->isAttached()) << ring;
        for (size_t i = 0; i + 1 < ring; ++i)
            EXPECT_EQ(chain[i]->getCarriedBlob(), chain[i + 1]) << ring << ": link " << i;
        // Undoing the first link proves that the refusals came from the ring and not from the
        // blobs. With three, B carries C once A is free, and C can then take A at the far end of
        // the chain.
        ASSERT_TRUE(first->server_DetachFrom(chain[1])) << ring;
        EXPECT_TRUE(last->server_Pickup(first)) << ring;
        EXPECT_EQ(last->getCarriedBlob(), first) << ring;
        for (CBlob* blob : chain)
            blob->server_DetachAll();
    }
}

TEST_F(AttachmentWorld, TakeBlobTakesFromTheSocketsInOrderAndRemovesWhatIsUsedUp)
{
    CBlob* holder = bare();
    CBlob* a = spawn(parcelCfg, Vec2f(60, 40));
    CBlob* b = spawn(parcelCfg, Vec2f(80, 40));
    // Quantity and count are separate. Two parcels of 3 hold 6 units, yet getBlobCount answers 2,
    // and hasBlob compares with that count, so asking for 3 fails. TakeBlob works in units.
    a->quantity = 3;
    b->quantity = 3;
    ASSERT_TRUE(holder->server_AttachTo(a, holder->attachment->AddAttachmentPoint("SLOT", true)));
    ASSERT_TRUE(holder->server_AttachTo(b, holder->attachment->AddAttachmentPoint("SLOT", true)));
    EXPECT_EQ(holder->getBlobCount("parcel"), 2);
    EXPECT_TRUE(holder->hasBlob("parcel", 0));
    EXPECT_TRUE(holder->hasBlob("parcel", 2));
    EXPECT_FALSE(holder->hasBlob("parcel", 3));
    EXPECT_EQ(holder->TakeBlob("parcel", 0), 0);
    EXPECT_EQ(holder->TakeBlob("ball", 5), 0);

    // Taking 5 empties the first parcel of its 3 units, which removes it, and takes the other 2
    // from the second, leaving 1. The return value is the number of units taken.
    EXPECT_EQ(holder->TakeBlob("parcel", 5), 5);
    EXPECT_FALSE(a->isAlive());
    EXPECT_EQ(b->quantity, 1);
    EXPECT_TRUE(b->isAlive());
    EXPECT_EQ(holder->getBlobCount("parcel"), 1);
    EXPECT_EQ(holder->attachment->getAttachedBlob("SLOT", 0), b);
}

TEST_F(AttachmentWorld, TakeBlobOnAClientChangesNoQuantity)
{
    CBlob* holder = bare();
    CBlob* a = spawn(parcelCfg, Vec2f(60, 40));
    a->quantity = 3;
    ASSERT_TRUE(holder->server_AttachTo(a, holder->attachment->AddAttachmentPoint("SLOT", true)));
    becomeClient();
    // On a client the call still answers how many units the request would take, 2 here, but leaves
    // the quantity at 3 and the parcel alive. The return value is therefore no proof that
    // something changed.
    EXPECT_EQ(holder->TakeBlob("parcel", 2), 2);
    becomeServer();
    EXPECT_EQ(a->quantity, 3);
    EXPECT_TRUE(a->isAlive());
}

TEST_F(AttachmentWorld, ADetachedBlobTakesTheHoldersVelocityAndBothIgnoreEachOther)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    carry(holder, parcel);
    // The velocity is set after the pickup, so the parcel can have it only through the detach.
    holder->setVelocity(Vec2f(3, -1));
    ASSERT_TRUE(holder->server_DetachFrom(parcel));
    EXPECT_EQ(parcel->velocity, Vec2f(3, -1));
    EXPECT_EQ(holder->ignoreCollisionBlob, parcel);
    EXPECT_EQ(parcel->ignoreCollisionBlob, holder);
    // The box2d kind releases the keys it took: key_up alone stays as the old keys.
    EXPECT_EQ(holder->movement->vars.old_keys, key_up);
}

// A script or a server sending attach messages that name no point or no blob
// every tick: a few lines a second, the first at once.
TEST_F(AttachmentWorld, BadAttachMessagesEveryTickPrintAFewLinesASecond)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    // The inner lambda runs after the outer one has returned, so it copies netId and index, which
    // would be gone by then, and refers to the holder, which lives as long as the test. It builds
    // a new stream on each run because handling a message moves the read position.
    const auto message = [&](u16 netId, u16 index) {
        return [&, netId, index] {
            CBitStream params;
            params.write_u16(netId);
            params.write_u16(index);
            params.ResetBitIndex();
            EXPECT_TRUE(holder->attachment->HandleMessage(MSG_ATTACH, params));
        };
    };
    const std::vector<orvtest::RepeatedRefusal> refusals = {
        {"a wrong point index", "MSG_ATTACHMENT_ATTACH: Wrong AttachmentPoint index 9", message(parcel->netId, 9)},
        {"an unknown blob", "MSG_ATTACHMENT_ATTACH: Couldn't find blob 4000 ap index 0", message(4000, 0)},
        {"a reserved id", "Net object not found. Id = 0", message(65535, 0)},
    };
    for (const orvtest::RepeatedRefusal& refusal : refusals)
        orvtest::expectFewASecond([&] { return console.texts(); }, refusal);
    EXPECT_FALSE(holder->hasAttached());
}

TEST_F(AttachmentWorld, AWrongPointIndexInTheAttachMessageIsWarnedAboutAndNothingMore)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    // Index 1 is the first one past the holder's single point, and 0xFFFF would turn into -1 if it
    // were narrowed to a signed 16-bit value.
    for (u16 index : {u16(1), u16(9), u16(0xFFFF)}) {
        CBitStream params;
        params.write_u16(parcel->netId);
        params.write_u16(index);
        params.ResetBitIndex();
        // A true result says that the component knows this kind of message, not that the attach
        // worked. MSG_DIE below gets false because it is not one of its messages.
        EXPECT_TRUE(holder->attachment->HandleMessage(MSG_ATTACH, params));
        EXPECT_TRUE(console.saw("MSG_ATTACHMENT_ATTACH: Wrong AttachmentPoint index " + std::to_string(index)));
    }
    EXPECT_FALSE(holder->hasAttached());
    EXPECT_EQ(holder->getAttachmentPointCount(), 1);
    // An unknown blob names itself; a short message reads zeros.
    CBitStream unknown;
    unknown.write_u16(4000);
    unknown.write_u16(0);
    unknown.ResetBitIndex();
    holder->attachment->HandleMessage(MSG_ATTACH, unknown);
    EXPECT_TRUE(console.saw("MSG_ATTACHMENT_ATTACH: Couldn't find blob 4000 ap index 0"));
    CBitStream shortOne;
    shortOne.write_u8(1);
    shortOne.ResetBitIndex();
    holder->attachment->HandleMessage(MSG_ATTACH, shortOne);
    EXPECT_FALSE(holder->hasAttached());
    CBitStream other;
    EXPECT_FALSE(holder->attachment->HandleMessage(MSG_DIE, other));
    // The right index attaches.
    CBitStream good;
    // The same holder and parcel succeed once the index is right, so the refusals above were not
    // caused by the blobs themselves.
    good.write_u16(parcel->netId);
    good.write_u16(0);
    good.ResetBitIndex();
    holder->attachment->HandleMessage(MSG_ATTACH, good);
    EXPECT_EQ(holder->getCarriedBlob(), parcel);
}

TEST_F(AttachmentWorld, CreateDataCarriesThePointsAndQueuesTheAttachOfAnOccupant)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    carry(holder, parcel);
    holder->getAttachmentPoint(0)->controller = true;
    CBitStream data;
    holder->attachment->WriteCreateData(data);

    CBlob* copy = bare();
    data.ResetBitIndex();
    // Messages already queued on the new blob are dropped first, so the size check below counts
    // what ReadCreateData adds.
    copy->messages.clear();
    ASSERT_TRUE(copy->attachment->ReadCreateData(data, true));
    ASSERT_EQ(copy->getAttachmentPointCount(), 1);
    AttachmentPoint* point = copy->getAttachmentPoint(0);
    EXPECT_EQ(point->name, "PICKUP");
    EXPECT_TRUE(point->socket);
    EXPECT_TRUE(point->controller);
    EXPECT_EQ(point->keysToTake, 0x7F);
    EXPECT_EQ(point->offset, Vec2f(0, -3));
    // The offset (0, 2) belongs to the parcel's plug. It arrives with the point data although the
    // point is still empty: reading the data does not attach the occupant but queues MSG_ATTACH,
    // and the pair is made when that message is handled.
    EXPECT_EQ(point->occupied_offset, Vec2f(0, 2));
    EXPECT_FALSE(point->isOccupied());
    ASSERT_EQ(copy->messages.size(), 1u);
    EXPECT_EQ(copy->messages[0].id, MSG_ATTACH);

    // Every shorter stream is refused.
    for (u32 bits = 0; bits < data.getBitsUsed(); bits += 7) {
        CBitStream cut;
        if (bits > 0)
            cut.writeBitStream(&data, 0, s32(bits));
        cut.ResetBitIndex();
        CBlob* reader = bare();
        EXPECT_FALSE(reader->attachment->ReadCreateData(cut, true)) << bits;
    }
}

// ---- Every way a blob goes away leaves no point holding it ----------------------

namespace {
enum class Going { Kill, Death, Removal, MapRestart };
const char* nameOf(Going g)
{
    switch (g) {
    case Going::Kill: return "kill";
    case Going::Death: return "death";
    case Going::Removal: return "removal";
    case Going::MapRestart: return "map restart";
    }
    return "";
}
} // namespace

// AttachmentWorld already brings in ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
struct AttachmentGoing : AttachmentWorld, ::testing::WithParamInterface<Going>
{
    void goAway(CBlob* blob)
    {
        // The four ways act at different moments. Kill needs an entity update before it is carried
        // out, which is why one is run here; the others must have cleared the points by the time
        // they return. A map restart ignores the argument and empties the world, so the partner
        // goes too.
        switch (GetParam()) {
        case Going::Kill:
            blob->Kill();
            UpdateEntities(world.entities);
            break;
        case Going::Death:
            blob->SetDead(true, 0);
            break;
        case Going::Removal:
            blob->Remove();
            break;
        case Going::MapRestart:
            world.RemoveAllBlobs();
            break;
        }
    }
};

TEST_P(AttachmentGoing, TheCarriedBlobGoing)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    carry(holder, parcel);
    // The point is fetched while the pair still exists, so the check below looks at the very
    // socket that held the parcel.
    AttachmentPoint* socket = holder->getAttachmentPoint(0);
    goAway(parcel);
    EXPECT_FALSE(socket->isOccupied()) << nameOf(GetParam());
    EXPECT_EQ(holder->getCarriedBlob(), nullptr);
    EXPECT_FALSE(holder->hasAttached());
    EXPECT_EQ(holder->getBlobCount("parcel"), 0);
    // A tick after the loss moves whatever a socket still holds, so a link left behind would be
    // followed to a blob that is gone.
    holder->UpdateAttachments();
}

TEST_P(AttachmentGoing, TheHolderGoing)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    carry(holder, parcel);
    // This is the other side of the pair: the parcel's plug must let go when the blob that owns
    // the socket disappears.
    AttachmentPoint* plug = parcel->getAttachmentPoint(0);
    goAway(holder);
    EXPECT_FALSE(plug->isOccupied()) << nameOf(GetParam());
    EXPECT_FALSE(parcel->isAttached());
    parcel->UpdateAttachments();
}

// Each of the two tests runs once for each value, eight runs in all. A new way of going must be
// added here as well as to the enum, to nameOf and to goAway.
INSTANTIATE_TEST_SUITE_P(EveryWay, AttachmentGoing,
                         ::testing::Values(Going::Kill, Going::Death, Going::Removal, Going::MapRestart));

TEST_F(AttachmentWorld, AKeptPointHandleOutlivesItsBlobSafely)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* parcel = spawn(parcelCfg, Vec2f(60, 40));
    carry(holder, parcel);
    AttachmentPoint* kept = holder->getAttachmentPoint(0);
    // Both references must be taken before the kill, because the entity update would otherwise be
    // free to destroy the point and the holder that are read afterwards.
    kept->AddRef();
    // A script also keeps the holder: it is detached, its components go.
    holder->AddScriptRef();
    holder->Kill();
    UpdateEntities(world.entities);
    EXPECT_TRUE(holder->isDetached());
    EXPECT_EQ(kept->owner, nullptr);
    EXPECT_EQ(kept->getBlob(), nullptr);
    EXPECT_FALSE(kept->isOccupied());
    EXPECT_EQ(kept->getPosition(), Vec2f(0, 0));
    // A point without an owner answers harmlessly: its position is zero, detaching returns false,
    // and attaching changes neither the point nor the parcel.
    EXPECT_FALSE(kept->DetachBlob());
    kept->AttachBlob(parcel, 0, false, Vec2f());
    EXPECT_FALSE(kept->isOccupied());
    EXPECT_FALSE(parcel->isAttached());
    // The releases pair with the two references taken above and come last, since neither object
    // may be touched after them.
    kept->Release();
    holder->ReleaseScriptRef();
}

// ---- The kinds' tick -----------------------------------------------------------------

TEST_F(AttachmentWorld, AGenericSocketThatTakesKeysHandsTheRidersKeysToTheOwner)
{
    CBlob* owner = spawn(runner, Vec2f(40, 40));
    ASSERT_NE(owner->movement, nullptr);
    // The two sockets differ in their fifth item: SEAT has 1 and takes keys, BAG has 0 and takes
    // none. The sack's key_jump must therefore be absent from the owner's keys below.
    CBitStream config = attachmentSettings({"SEAT", "0", "0", "0", "1", "2", "BAG", "0", "0", "0", "0", "2"});
    auto* attachment = new CGenericAttachment(config, owner);
    CBlob* rider = spawn(holderCfg, Vec2f(60, 40));
    CBlob* sack = spawn(holderCfg, Vec2f(70, 40));
    ASSERT_TRUE(owner->server_AttachTo(rider, "SEAT"));
    ASSERT_TRUE(owner->server_AttachTo(sack, "BAG"));
    // Current and old keys get different values, so the checks can tell that both are handed over
    // and that they are not mixed up.
    rider->movement->vars.keys = key_use | key_inventory;
    rider->movement->vars.old_keys = key_left;
    sack->movement->vars.keys = key_jump;
    face(owner, true);
    attachment->Update();
    EXPECT_EQ(owner->movement->vars.keys, key_use | key_inventory);
    EXPECT_EQ(owner->movement->vars.old_keys, key_left);
    // Occupants are pinned and turned the owner's way.
    EXPECT_EQ(rider->getPosition(), attachment->getPoint(0)->getPosition());
    EXPECT_EQ(sack->getPosition(), attachment->getPoint(1)->getPosition());
}

TEST_F(AttachmentWorld, ABox2DSocketForwardsNothingFromAnOccupantWithoutControls)
{
    CBlob* holder = spawn(holderCfg, Vec2f(40, 40));
    CBlob* rider = spawn(holderCfg, Vec2f(60, 40));
    ASSERT_TRUE(holder->server_AttachTo(rider, "PICKUP"));
    // Both the current and the sent keys are set, so nothing is missing from the rider's input
    // that a socket could forward. The socket itself is configured to take 0x7F.
    rider->movement->vars.keys = rider->movement->vars.sentKeys = key_left | key_use;
    AttachmentPoint* seat = holder->getAttachmentPoint(0);
    // Several ticks are run so that keys passed on with a delay of a tick or two would show up as
    // well.
    for (int i = 0; i < 3; ++i) {
        holder->UpdateAttachments();
        EXPECT_EQ(seat->keys, 0);
        EXPECT_EQ(rider->movement->vars.takenKeys, 0);
    }
    EXPECT_EQ(rider->getPosition(), seat->getPosition());
    EXPECT_EQ(rider->getVelocity(), Vec2f(0, 0));
}

// ---- The engine commands that repeat the server's attaches on a client ------------------

TEST_F(AttachmentWorld, AClientRepeatsTheServersAttachAndDetach)
{
    CBlob* holder = bare();
    CBlob* rider = bare();
    // The command names the point by its hash, so the client must know the text beforehand to give
    // the new point its name.
    getHashedStringTable().add(NameHash("SEAT"), "SEAT");
    becomeClient();
    CBitStream attach;
    // The fields run in a fixed order: point id, socket flag, occupant's net id, the occupant's
    // offset, taken keys, the counterpart's controller flag and the name's hash. The bare blob has
    // no point 3, so the command creates it with the id it was sent. The list then holds one point
    // whose id is 3, so an id is not always an index into the list.
    attach.write_u8(3);
    attach.write_u8(1);
    attach.write_u16(rider->netId);
    attach.write_f32(1.5f);
    attach.write_f32(-2.0f);
    attach.write_u8(0x7F);
    attach.write_bool(true);
    attach.write_u32(NameHash("SEAT"));
    attach.ResetBitIndex();
    holder->HandleEngineCommand(10, attach);
    AttachmentPoint* point = holder->attachment->getAttachmentPointByID(3);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->name, "SEAT");
    EXPECT_TRUE(point->socket);
    EXPECT_EQ(point->getOccupied(), rider);
    EXPECT_EQ(point->occupied_offset, Vec2f(1.5f, -2.0f));
    EXPECT_EQ(point->takenKeys, 0x7F);
    EXPECT_TRUE(point->counterpartController);
    // A short command changes nothing more.
    CBitStream cut;
    // This command ends after the point id. No point 4 may appear from it, so the count stays at
    // 1.
    cut.write_u8(4);
    cut.ResetBitIndex();
    holder->HandleEngineCommand(10, cut);
    EXPECT_EQ(holder->getAttachmentPointCount(), 1);

    CBitStream detach;
    // A detach names the occupant and not the point, so the receiver has to find the point that
    // holds that blob.
    detach.write_u16(rider->netId);
    detach.ResetBitIndex();
    holder->HandleEngineCommand(11, detach);
    EXPECT_FALSE(point->isOccupied());
    becomeServer();
}

TEST_F(AttachmentWorld, CreateDataSendsAtMost255PointsAndABlobNeverOccupiesItsOwnPoint)
{
    CBlob* many = bare();
    // The limit of 255 is the largest count that fits in one byte. Of the 300 points the last 45
    // are left out.
    for (int i = 0; i < 300; ++i)
        many->attachment->AddAttachmentPoint("P" + std::to_string(i), i % 2 == 0);
    CBitStream data;
    many->attachment->WriteCreateData(data);
    data.ResetBitIndex();
    CBlob* copy = bare();
    ASSERT_TRUE(copy->attachment->ReadCreateData(data, true));
    EXPECT_EQ(copy->getAttachmentPointCount(), 255);
    // The reader must end exactly at the last bit written. If the writer capped the count but
    // still wrote all the points, the bits left over would be read as the data that follows in a
    // longer stream.
    EXPECT_EQ(data.getBitIndex(), data.getBitsUsed());

    // A create record naming the blob itself as occupant attaches nothing.
    CBlob* self = bare();
    AttachmentPoint* point = self->attachment->AddAttachmentPoint("SEAT", true);
    CBitStream own;
    own.write_u16(self->netId);
    own.write_u16(0);
    own.ResetBitIndex();
    self->attachment->HandleMessage(MSG_ATTACH, own);
    EXPECT_FALSE(point->isOccupied());
    // The direct call is tried as well as the message, because the two reach the point by
    // different routes and both must refuse.
    EXPECT_FALSE(self->server_AttachTo(self, point));
}
