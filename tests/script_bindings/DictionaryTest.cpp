// The script dictionary: values of every kind, hashed keys, the empty-key
// warning and element access to array entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RepeatedRefusal.h"
#include "ScriptCheck.h"
#include "console/Console.h"
#include "script/ScriptArray.h"
#include "script/ScriptDictionary.h"
#include "data/NameHash.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script_bindings/NativeArray.h"

using orvtest::exceptionOf;
using orvtest::expectScript;
using orvtest::ScriptHarness;

namespace {

using ConsolePath = orvtest::GameLoopRunning;

} // namespace

// Follows values through conversion, mismatch, deletion and copying. A get that cannot convert
// returns false, but a handle of an unrelated type counts as found and comes back null.
TEST(ScriptDictionary, ValuesAndConversions)
{
    ScriptHarness h;
    // A double read into an int64 drops its fraction towards zero, so 2.9 gives 2 and -2.9 gives
    // -2; NaN becomes 0 and infinity the largest int64. The key 'c' is set again for each of
    // these, so the size afterwards is five: a, b, c, s and h. Deleting 'h' leaves four, and the
    // copy keeps its four after deleteAll on the original.
    expectScript(h, R"(
        dictionary d;
        int8 i = 5; d.set('a', i);
        int64 big = 0; double dbl = 0;
        int8 back = 0; expect(d.get('a', back) && back == 5, 'same type');
        d.set('b', int64(7)); expect(d.get('b', dbl) && dbl == 7, 'int64 to double');
        d.set('c', 2.9); expect(d.get('c', big) && big == 2, 'truncates');
        d.set('c', -2.9); expect(d.get('c', big) && big == -2, 'toward zero');
        d.set('c', parseFloat('nan')); expect(d.get('c', big) && big == 0, 'NaN saturates');
        d.set('c', parseFloat('inf')); expect(d.get('c', big) && big == 9223372036854775807, 'inf saturates');
        d.set('s', 'text'); string s; expect(d.get('s', s) && s == 'text', 'string value');
        expect(!d.get('s', back) && !d.get('missing', s), 'mismatch and missing');
        Thing t; t.v = 3; d.set('h', @t);
        Thing@ th; expect(d.get('h', @th) && th is t, 'handle');
        Other@ o; expect(d.get('h', @o) && o is null, 'handle of another type is null');
        expect(d.getSize() == 5 && !d.isEmpty() && d.exists('h'), 'size');
        d.delete('h'); expect(!d.exists('h') && d.getKeys().length == 4, 'delete');
        dictionary copy = d;
        expect(copy.getSize() == 4 && copy.get('s', s) && s == 'text', 'copy');
        d.deleteAll(); expect(d.isEmpty() && d.getKeys().length == 0 && copy.getSize() == 4, 'deleteAll');
    )", "class Thing { int v; }\nclass Other { }");
}

// Calls the dictionary from C++ with explicit type ids. A value stored as INT32 can be read back
// as INT32 only, out of the three ids tried, although the script test above reads an int64 into a
// double.
TEST(ScriptDictionary, AnIntStoredThroughAnyTypeStaysAnInt)
{
    ScriptHarness h;
    // Create hands the test a reference of its own, which the Release at the end gives back.
    auto* d = CScriptDictionary::Create(h.engine);
    int five = 5;
    d->set("a", &five, AngelScript::asTYPEID_INT32);
    long long big = 0;
    double dbl = 0;
    int back = 0;
    EXPECT_FALSE(d->get("a", &big, AngelScript::asTYPEID_INT64));
    EXPECT_FALSE(d->get("a", &dbl, AngelScript::asTYPEID_DOUBLE));
    EXPECT_TRUE(d->get("a", &back, AngelScript::asTYPEID_INT32));
    EXPECT_EQ(back, 5);
    d->Release();
}

// Entries are found by the hash of the key and not by its text, so two different keys with one
// hash share an entry.
TEST(ScriptDictionary, KeysAreHashes)
{
    // The rest of the test has no meaning unless these two words collide, so it stops here if the
    // hash function changes.
    ASSERT_EQ(NameHash("costarring"), NameHash("liquid"));
    ScriptHarness h;
    // The second set replaces the value with 2 but keeps the first key text, so getKeys returns
    // 'costarring'. For the zero byte, 'ab' with its second byte cleared hashes like 'a', and the
    // 9 stored under it is found as 'a'.
    expectScript(h, R"(
        dictionary d;
        d.set('costarring', 1); d.set('liquid', 2);
        int v = 0;
        expect(d.getSize() == 1 && d.get('costarring', v) && v == 2, 'same hash, one entry');
        array<string>@ keys = d.getKeys();
        expect(keys.length == 1 && keys[0] == 'costarring', 'first key text kept');
        string z = 'ab'; z[1] = 0;
        d.set(z, 9); expect(d.get('a', v) && v == 9, 'hash stops at a zero byte');
    )");
}

TEST(ScriptDictionary, EmptyKeyAndSaveFileWarnings)
{
    ConsolePath consolePath;
    orvtest::InstalledConsole console;
    CScriptSystem scriptSystem;
    // The warning for an empty key names the current script, so the name must be set before the
    // script runs.
    scriptSystem.getManager().currentScriptName = "Rules.as";
    ScriptHarness h;
    expectScript(h, "dictionary d; d.set('', 1); expect(!d.exists('') && d.isEmpty(), 'nothing stored');");
    // The script passes the empty key twice, to set and to exists, and two lines are expected.
    // ASSERT guards the index access that follows.
    ASSERT_EQ(console.printed.size(), 2u);
    EXPECT_EQ(console.texts()[0], "Script: Provided key is null in file Rules.as");

    console.printed.clear();
    // Three saves must give exactly two lines with the same text; the line does not repeat the
    // file name.
    expectScript(h, "dictionary d; d.saveFile('x.cfg'); d.saveFile('../x.cfg'); d.saveFile('a/b');");
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"Cannot save files in a different directory than Cache/",
                                                       "Cannot save files in a different directory than Cache/"}));
}

// A script saving a dictionary outside the cache every tick: a few lines a
// second, the first at once.
TEST(ScriptDictionary, SavingOutsideTheCacheEveryTickPrintsAFewLinesASecond)
{
    orvtest::InstalledConsole console;
    ScriptHarness h;
    // The 10000 refused saves happen within one script run, so the limit has to come from the
    // printing itself and not from pauses between calls.
    orvtest::expectFewASecond(
        [&] { return console.texts(); },
        {"a name that climbs out", "Cannot save files in a different directory than Cache/",
         [&] { expectScript(h, "dictionary d; for (int i = 0; i < 10000; i++) d.saveFile('../x.cfg');"); }},
        1, LinesASecond::kLinesPerSecond);
}

// Works on an array<string> inside the dictionary through the element calls. A wrong index, a
// wrong element type, a missing key or an entry that is no array makes a call return false instead
// of raising.
TEST(ScriptDictionary, ScriptArrayEntries)
{
    ConsolePath consolePath;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    auto* d = CScriptDictionary::Create(h.engine);
    auto* stringArrays = h.engine->GetTypeInfoByDecl("array<string>");
    ScriptArray* arr = ScriptArray::Make(stringArrays, 0);
    d->set("names", arr, arr->GetArrayTypeId()); // stored as a copy
    // The dictionary has its own copy, so the test's reference can go at once, and the pushes
    // below change only the stored array.
    arr->Release();
    int stringId = h.engine->GetTypeIdByDecl("string");
    int intId = h.engine->GetTypeIdByDecl("int");

    std::string a = "a", b = "b", out = "unchanged";
    EXPECT_FALSE(d->getLast("names", &out, stringId)) << "empty array";
    EXPECT_TRUE(d->push("names", &a, stringId));
    EXPECT_TRUE(d->push("names", &b, stringId));
    int five = 5;
    EXPECT_FALSE(d->push("names", &five, intId)) << "element type must match";
    // After the two pushes the array is a, b: index 1 gives "b", index 2 is one past the end, and
    // -1 is not counted from the back.
    EXPECT_TRUE(d->getAt("names", &out, stringId, 1));
    EXPECT_EQ(out, "b");
    EXPECT_FALSE(d->getAt("names", &out, stringId, 2));
    EXPECT_FALSE(d->getAt("names", &out, stringId, -1));
    // Overwrites the last element, so the array is now a, a and getLast returns "a".
    EXPECT_TRUE(d->setAt("names", &a, stringId, 1));
    EXPECT_TRUE(d->getLast("names", &out, stringId));
    EXPECT_EQ(out, "a");
    EXPECT_FALSE(d->removeAt("names", 2));
    EXPECT_TRUE(d->removeAt("names", 0));
    // The refusals up to here were silent. This check must stay before removeElement, whose
    // refusal is the first one to print.
    EXPECT_TRUE(console.printed.empty());
    // A string is an object held by value in the array, so removing it by value is refused with
    // the hint about @.
    EXPECT_FALSE(d->removeElement("names", &b, stringId));
    EXPECT_EQ(console.texts(), std::vector<std::string>{"Use @ when removing object on removeElement(names)"});
    // clear empties the array; getLast afterwards fails just as it did on the new, empty array.
    EXPECT_TRUE(d->clear("names"));
    EXPECT_FALSE(d->getLast("names", &out, stringId));

    std::string text = "x";
    d->set("text", &text, stringId);
    EXPECT_FALSE(d->getAt("text", &out, stringId, 0)) << "a string is no array";
    EXPECT_FALSE(d->push("text", &a, stringId));
    d->set("n", &five, intId);
    EXPECT_FALSE(d->push("n", &five, intId));
    EXPECT_FALSE(d->push("missing", &five, intId));
    d->Release();
}

// Removing an element of an object array needs a handle. With array<Item@> the handle identifies
// the element; with array<Item> the request is refused and a hint is printed.
TEST(ScriptDictionary, ObjectArrayRemovalNeedsAHandle)
{
    ConsolePath consolePath;
    orvtest::InstalledConsole console;
    ScriptHarness h;
    ASSERT_TRUE(h.build("class Item { int v; bool opEquals(const Item &in o) const { return v == o.v; } }\n"
                        "array<Item@>@ make() { array<Item@> a = {Item(), Item()}; a[1].v = 4; return a; }"));
    ASSERT_EQ(h.run("array<Item@>@ make()"), AngelScript::asEXECUTION_FINISHED);
    // GetReturnObject adds no reference: the array still belongs to the context and is valid only
    // until the context is prepared again or unprepared.
    auto* arr = static_cast<ScriptArray*>(h.ctx->GetReturnObject());
    auto* d = CScriptDictionary::Create(h.engine);
    d->set("items", arr, arr->GetArrayTypeId());
    auto* mod = h.engine->GetModule("test");
    // Item and Item@ have different type ids. The id tells the dictionary whether the pointer it
    // gets is the object itself or the address of a handle.
    int itemId = mod->GetTypeIdByDecl("Item");
    int handleId = mod->GetTypeIdByDecl("Item@");

    // With a handle id, getAt writes a pointer into this variable along with a reference that the
    // test must release. Starting from null makes an unwritten result detectable.
    void* second = nullptr;
    EXPECT_TRUE(d->getAt("items", &second, handleId, 1));
    // FAIL leaves the test at once, so the dictionary is released first.
    if (!second) {
        d->Release();
        FAIL() << "no element";
    }
    // Passes the address of the handle, as the handle id requires. The array then holds only the
    // first item, which getLast returns below.
    EXPECT_TRUE(d->removeElement("items", &second, handleId));
    h.engine->ReleaseScriptObject(second, h.engine->GetTypeInfoById(itemId));
    void* first = nullptr;
    EXPECT_TRUE(d->getLast("items", &first, handleId));
    // Here the object itself is passed with the plain Item id, which does not match an array of
    // handles. This refusal is silent, unlike the one for values below.
    EXPECT_FALSE(d->removeElement("items", first, itemId)) << "an object is no handle element";
    EXPECT_TRUE(console.printed.empty());

    // Elements held by value: removing by value is refused with a hint.
    ASSERT_TRUE(h.build("class Item { int v; bool opEquals(const Item &in o) const { return v == o.v; } }\n"
                        "array<Item>@ make() { array<Item> a(2); return a; }", "values"));
    ASSERT_EQ(h.run("array<Item>@ make()", "values"), AngelScript::asEXECUTION_FINISHED);
    auto* values = static_cast<ScriptArray*>(h.ctx->GetReturnObject());
    d->set("values", values, values->GetArrayTypeId());
    // The class Item in the module "values" is a separate type from the one in "test", so its id
    // has to be asked for again.
    int valueItemId = h.engine->GetModule("values")->GetTypeIdByDecl("Item");
    EXPECT_FALSE(d->removeElement("values", values->At(0), valueItemId));
    EXPECT_EQ(console.texts(), std::vector<std::string>{"Use @ when removing object on removeElement(values)"});
    // The reference from getLast is given back only now, since first was still needed as an
    // argument above.
    h.engine->ReleaseScriptObject(first, h.engine->GetTypeInfoById(itemId));
    d->Release();
}

// Runs the same element calls on a native array<s32>, which must follow the same rules for index
// and element type as a script array.
TEST(ScriptDictionary, NativeArrayEntries)
{
    ScriptHarness h;
    auto* d = CScriptDictionary::Create(h.engine);
    auto* arr = NativeArray<s32>::Create();
    arr->elements = {4, 5, 5};
    int arrayId = h.engine->GetTypeIdByDecl("array<s32>");
    d->set("ids", arr, arrayId);
    // The entry has to stay usable after the test has dropped its own reference.
    arr->Release();
    int intId = h.engine->GetTypeIdByDecl("int");
    int floatId = h.engine->GetTypeIdByDecl("float");

    int out = -1, nine = 9, five = 5;
    float f = 1;
    EXPECT_TRUE(d->getAt("ids", &out, intId, 2));
    EXPECT_EQ(out, 5);
    // Resetting out to -1 makes a write by the failing getAt visible in the later check.
    out = -1;
    EXPECT_FALSE(d->getAt("ids", &out, intId, 3)) << "outside 0..size-1 is no success";
    EXPECT_FALSE(d->setAt("ids", &nine, intId, -1));
    EXPECT_EQ(out, -1);
    EXPECT_FALSE(d->getAt("ids", &f, floatId, 0)) << "element type must match";
    EXPECT_TRUE(d->push("ids", &nine, intId));
    EXPECT_TRUE(d->getLast("ids", &out, intId));
    EXPECT_EQ(out, 9);
    // Removes only the first match: 4, 5, 5, 9 becomes 4, 5, 9. removeAt(0) then leaves 5, 9,
    // which is why index 0 reads 5.
    EXPECT_TRUE(d->removeElement("ids", &five, intId));
    EXPECT_FALSE(d->removeAt("ids", 10));
    EXPECT_TRUE(d->removeAt("ids", 0));
    EXPECT_TRUE(d->getAt("ids", &out, intId, 0));
    EXPECT_EQ(out, 5);
    EXPECT_TRUE(d->clear("ids"));
    EXPECT_FALSE(d->getLast("ids", &out, intId));
    d->Release();
}

TEST(ScriptDictionary, CyclesAreCollected)
{
    ScriptHarness h;
    expectScript(h, "dictionary a; dictionary b; a.set('b', @b); b.set('a', @a); expect(a.getSize() == 1, 'cycle');");
    // The context may still hold objects from the finished call. Unpreparing it leaves a and b
    // referring only to each other, a cycle that reference counting cannot free.
    h.ctx->Unprepare();
    // Without arguments this runs a full collection, so the count read next is final and must be
    // zero.
    h.engine->GarbageCollect();
    AngelScript::asUINT alive = 0;
    h.engine->GetGCStatistics(&alive);
    EXPECT_EQ(alive, 0u);
}
