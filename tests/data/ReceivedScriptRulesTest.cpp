// The rules the scripts a server sends keep on the client: matched by name
// or prefix, asked only of received code, and shown in docs/scripts.md as
// the table prints them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ConsoleCapture.h"
#include "support/TestPaths.h"
#include "app/ScriptOrigin.h"
#include "console/RateBoundedLine.h"
#include "data/ReceivedScriptRules.h"

namespace received_script_rules_test {

using A = ReceivedScriptAction;
using O = ReceivedScriptOutcome;

// Asks for each row four times: outside any scope, by the rule alone, as received code, and as own
// code nested in received code. receivedNativeOutcome gives the rule's outcome with no scope open,
// whereas receivedScriptOutcome depends on the scope.
TEST(ReceivedScriptRules, EachCallFindsTheRuleOfItsNameOrElseOfItsKindOnlyForReceivedCode)
{
    struct Row
    {
        NativeKind kind;
        const char* name;
        O outcome;
    };
    // Several kinds appear with different outcomes, which shows that a rule for the name goes
    // before the one for the kind: Console has print as Bounded and registerScriptedCommand as
    // Refused.
    const Row rows[] = {
        {NativeKind::Network, "CNet::CreateServer", O::Refused},
        {NativeKind::Network, "CNet::SafeConnect", O::Refused},
        {NativeKind::Network, "CNet::DisconnectClient", O::AfterTheCall},
        {NativeKind::Network, "CNet::isServer", O::Allowed},
        {NativeKind::Network, "getNet", O::Allowed},
        {NativeKind::World, "CBlob::getPosition", O::Allowed},
        {NativeKind::Language, "string::substr", O::Allowed},
        {NativeKind::Security, "CSecurity::ban", O::Refused},
        {NativeKind::Security, "CSecurity::checkAccess_Feature", O::Allowed},
        {NativeKind::Security, "CSecurity::ignore", O::ForTheGame},
        {NativeKind::Web, "CScriptedBrowser::RequestList", O::Refused},
        {NativeKind::Clipboard, "getFromClipboard", O::Refused},
        {NativeKind::MapAndRules, "LoadRules", O::Refused},
        {NativeKind::MapAndRules, "LoadMapCycle", O::ForTheGame},
        {NativeKind::GameData, "ConfigFile::loadFile", O::Confined},
        {NativeKind::Console, "print", O::Bounded},
        {NativeKind::Console, "registerScriptedCommand", O::Refused},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(receivedScriptOutcome(row.kind, row.name), O::Allowed) << row.name;
        EXPECT_EQ(receivedNativeOutcome(row.kind, row.name), row.outcome) << row.name;
        // Lasts to the end of the loop body. The next row therefore starts outside received code
        // again, which its first check relies on.
        ReceivedCodeScope received;
        EXPECT_EQ(receivedScriptOutcome(row.kind, row.name), row.outcome) << row.name;
        {
            // Passing false marks own code, and the innermost scope decides: the call is allowed
            // although the received scope around it is still open.
            ReceivedCodeScope own(false);
            EXPECT_EQ(receivedScriptOutcome(row.kind, row.name), O::Allowed) << row.name;
        }
    }
}

TEST(ReceivedScriptRules, EachNameFindsTheOutcomeOfItsRuleOnlyForReceivedCode)
{
    struct Row
    {
        A action;
        const char* name;
        O outcome;
    };
    // The outcome depends on the action as well as the name: cl_name may be read freely, but
    // writing it is ForTheGame.
    const Row rows[] = {
        {A::Call, "CNet::DisconnectClient", O::AfterTheCall},
        {A::Call, "CBlob::getPosition", O::Allowed},
        {A::ReadProperty, "sv_password", O::ReadsEmpty},
        {A::ReadProperty, "auth_login", O::ReadsEmpty},
        {A::ReadProperty, "cl_name", O::Allowed},
        {A::WriteProperty, "sv_tcpr", O::Refused},
        {A::WriteProperty, "security_seclevs", O::Refused},
        {A::WriteProperty, "c_write_console_to_disk", O::Refused},
        {A::WriteProperty, "cl_name", O::ForTheGame},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(receivedScriptOutcome(row.action, row.name), O::Allowed) << row.name;
        ReceivedCodeScope received;
        EXPECT_EQ(receivedScriptOutcome(row.action, row.name), row.outcome) << row.name;
        {
            ReceivedCodeScope own(false);
            EXPECT_EQ(receivedScriptOutcome(row.action, row.name), O::Allowed) << row.name;
        }
    }
}

TEST(ReceivedScriptRules, ARefusedCallOrWriteSaysSoOnceAndOwnCodeIsNeverRefused)
{
    ConsoleCapture console;
    // Outside a scope the same calls that are refused below go through and print nothing, so the
    // lines counted later come from received code alone.
    EXPECT_TRUE(receivedScriptMayCall(NativeKind::Network, "CNet::CreateServer"));
    EXPECT_TRUE(receivedScriptMayWriteProperty("sv_tcpr"));
    EXPECT_FALSE(receivedScriptReadsEmpty("sv_password"));
    EXPECT_TRUE(console.lines.empty());
    ReceivedCodeScope received;
    // 1000 rounds with two refusals each make 2000 refusals, yet between 2 and 20 lines are
    // accepted. The limit holds back the text, never the refusal itself.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(receivedScriptMayCall(NativeKind::Network, "CNet::CreateServer"));
        EXPECT_FALSE(receivedScriptMayWriteProperty("sv_tcpr"));
    }
    // Only Refused makes these checks false. AfterTheCall, the outcome for DisconnectClient, and
    // ForTheGame, the one for writing cl_name, both still count as permitted.
    EXPECT_TRUE(receivedScriptMayCall(NativeKind::Network, "CNet::DisconnectClient"));
    EXPECT_TRUE(receivedScriptMayWriteProperty("cl_name"));
    EXPECT_TRUE(receivedScriptReadsEmpty("cl_password"));
    ASSERT_GE(console.lines.size(), 2u);
    EXPECT_LE(console.lines.size(), 20u);
    EXPECT_NE(console.lines[0].text.find("CNet::CreateServer"), std::string::npos) << console.lines[0].text;
    EXPECT_NE(console.lines[1].text.find("sv_tcpr"), std::string::npos) << console.lines[1].text;
    // The limit on refusal lines is shared state that outlives this test; the reset keeps it from
    // holding back lines in later ones.
    resetRefusalLines();
}

TEST(ReceivedScriptRules, TheDocsShowTheTableAsItIs)
{
    std::ifstream in(orvtest::sourceDir() + "/docs/scripts.md");
    ASSERT_TRUE(in) << "docs/scripts.md";
    std::stringstream text;
    text << in.rdbuf();
    // The table has to appear in the document character for character, so a changed rule needs the
    // document changed with it. On failure the current table is printed, ready to be pasted in.
    EXPECT_NE(text.str().find(receivedScriptRulesTable()), std::string::npos)
        << "docs/scripts.md should hold the table as it is now:\n"
        << receivedScriptRulesTable();
    EXPECT_NE(text.str().find(receivedNativeKindsTable()), std::string::npos)
        << "docs/scripts.md should hold the table of kinds as it is now:\n"
        << receivedNativeKindsTable();
}

} // namespace received_script_rules_test
