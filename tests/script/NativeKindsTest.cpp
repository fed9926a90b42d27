// Every native of the game's whole script interface has a kind; the natives
// whose call the received scripts' table refuses have their guard, which
// refuses at the call and lets the script run on; named natives are pinned to
// their kinds; docs/natives.md lists them all as the code prints them.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ScriptTestHost.h"
#include "app/ScriptOrigin.h"
#include "console/ConsoleCommand.h"
#include "data/ReceivedScriptRules.h"
#include "game/GameModule.h"
#include "game/GamePropertyTables.h"
#include "script/NativeKinds.h"
#include "security/Security.h"
#include "support/TestPaths.h"

namespace native_kinds_test {

class NativeKinds : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        security = std::make_unique<CSecurity>([this](const std::string& name) { return (root / name).string(); });
    }
    void TearDown() override
    {
        security.reset();
        ScriptHostTest::TearDown();
    }
    // The engine as the game's start registers it: the whole interface (the
    // server's, the client's and the menus' are one), then the game's
    // properties; nothing of the test's own.
    void startWhole()
    {
        system = std::make_unique<CScriptSystem>();
        ASSERT_NE(engine(), nullptr);
        registerGameProperties(app, game);
        registerPropertiesAfterGraphics(*console, *net);
        CConsoleCommand::registerAllScriptGlobals();
    }
    std::string names(const std::vector<NativeEntry>& natives)
    {
        std::string text;
        for (const NativeEntry& entry : natives)
            text += entry.declaration + "\n";
        return text;
    }

    CApplication app;
    CGameModule game;
    std::unique_ptr<CSecurity> security;
};

TEST_F(NativeKinds, EveryNativeOfTheWholeInterfaceHasAKind)
{
    startWhole();
    const std::vector<NativeEntry> natives = listNatives(engine());
    // The interface is whole: functions, methods, behaviours and properties
    // of every part, the game's properties among them.
    size_t properties = 0, behaviours = 0;
    for (const NativeEntry& entry : natives) {
        properties += entry.property;
        behaviours += entry.declaration.find(" factory: ") != std::string::npos ||
                      entry.declaration.find(" release: ") != std::string::npos;
    }
    EXPECT_GT(natives.size(), 2000u);
    EXPECT_GT(properties, 80u);
    EXPECT_GT(behaviours, 50u);
    EXPECT_EQ(names(nativesWithoutKind(engine())), "") << "natives without a kind";

    // A binding registered later outside the interface's scopes has none.
    engine()->RegisterGlobalFunction("void record(int64)", AngelScript::asFUNCTION(scripttest::recordValue),
                                     AngelScript::asCALL_CDECL);
    EXPECT_EQ(names(nativesWithoutKind(engine())), "void record(int64)\n");
}

TEST_F(NativeKinds, EveryNativeTheTableRefusesIsBehindItsGuard)
{
    startWhole();
    EXPECT_EQ(names(refusedNativesWithoutGuard(engine())), "") << "refused natives registered without their guard";
    // One registered plainly under a refused kind is found.
    {
        NativeKindScope web(engine(), NativeKind::Web);
        engine()->RegisterGlobalFunction("void record(int64)", AngelScript::asFUNCTION(scripttest::recordValue),
                                         AngelScript::asCALL_CDECL);
    }
    EXPECT_EQ(names(refusedNativesWithoutGuard(engine())), "void record(int64)\n");
}

TEST_F(NativeKinds, NamedNativesArePinnedToTheirKinds)
{
    startWhole();
    struct Pin
    {
        const char* name;
        NativeKind kind;
    };
    const Pin pins[] = {
        {"AddMod", NativeKind::PlayerFiles},
        {"LoadRules", NativeKind::MapAndRules},
        {"LateLoadRules", NativeKind::MapAndRules},
        {"LoadMap", NativeKind::MapAndRules},
        {"LoadNextMap", NativeKind::MapAndRules},
        {"LoadMapCycle", NativeKind::MapAndRules},
        {"rebuild", NativeKind::MapAndRules},
        {"CScriptedBrowser::RequestList", NativeKind::Web},
        {"APIServer::loadMinimap", NativeKind::Web},
        {"OpenWebsite", NativeKind::Web},
        {"Engine::OpenWebsite", NativeKind::Web},
        {"PrincessSaved", NativeKind::Web},
        {"getFromClipboard", NativeKind::Clipboard},
        {"CopyToClipboard", NativeKind::Clipboard},
        {"Engine::ShowLoginWindow", NativeKind::Process},
        {"QuitGame", NativeKind::Process},
        {"ExitToMenu", NativeKind::Process},
        {"getNet", NativeKind::Network},
        {"CNet::CreateServer", NativeKind::Network},
        {"CNet::Connect", NativeKind::Network},
        {"CNet::SafeConnect", NativeKind::Network},
        {"CNet::DisconnectServer", NativeKind::Network},
        {"CNet::DisconnectClient", NativeKind::Network},
        {"client_SendChat", NativeKind::Network},
        {"getSecurity", NativeKind::Security},
        {"CSecurity::reloadSecurity", NativeKind::Security},
        {"CSecurity::saveSecurity", NativeKind::Security},
        {"CSecurity::ban", NativeKind::Security},
        {"CSecurity::ignore", NativeKind::Security},
        {"CSeclev::saveSeclev", NativeKind::Security},
        {"LoadSeclevs", NativeKind::Security},
        {"registerScriptedCommand", NativeKind::Console},
        {"print", NativeKind::Console},
        {"ConfigFile::loadFile", NativeKind::GameData},
        {"ConfigFile::saveFile", NativeKind::GameData},
        {"CFileMatcher::search", NativeKind::GameData},
        {"CFileImage::Save", NativeKind::GameData},
        {"g_debug", NativeKind::Settings},
        {"cl_name", NativeKind::Settings},
        {"sv_password", NativeKind::Settings},
        {"ResetFirstGameLaunch", NativeKind::Settings},
        {"CControls::MapActionKey", NativeKind::Settings},
        {"CBlob::getPosition", NativeKind::World},
        {"string::substr", NativeKind::Language},
    };
    std::map<std::string, std::vector<NativeEntry>> byName;
    for (const NativeEntry& entry : listNatives(engine()))
        byName[entry.name].push_back(entry);
    for (const Pin& pin : pins) {
        SCOPED_TRACE(pin.name);
        ASSERT_EQ(byName.count(pin.name), 1u);
        for (const NativeEntry& entry : byName[pin.name]) {
            ASSERT_TRUE(entry.hasKind) << entry.declaration;
            EXPECT_EQ(nativeKindName(entry.kind), std::string(nativeKindName(pin.kind))) << entry.declaration;
        }
    }
}

TEST_F(NativeKinds, TheDocsListEveryNativeWithItsKind)
{
    startWhole();
    std::ifstream in(orvtest::sourceDir() + "/docs/natives.md");
    ASSERT_TRUE(in) << "docs/natives.md";
    std::stringstream text;
    text << in.rdbuf();
    const std::string listing = nativeKindsListing(engine());
    // A client (and its menus) registers what a server does.
    system.reset();
    setServer(false);
    startWhole();
    EXPECT_EQ(nativeKindsListing(engine()), listing);
    EXPECT_NE(text.str().find(listing), std::string::npos) << "docs/natives.md should hold the listing as it is now:\n"
                                                           << listing << "END OF THE LISTING";
}

// A refused native returns its default value to received code, says so once
// at the call, and the script runs on; the process's own code calls it.
TEST_F(NativeKinds, AGuardRefusesReceivedCodeAtTheCallAndTheScriptRunsOn)
{
    // Hosting, so that a ban the guard let through would be kept.
    setServer(true);
    write("Scripts/probe.as", "void main()\n"
                              "{\n"
                              "    record(getFromClipboard().length() == 0 ? 1 : 0);\n"
                              "    LoadRules(\"Rules/Other/gamemode.cfg\");\n"
                              "    record(2);\n"
                              "    AddMod(\"other\");\n"
                              "    record(3);\n"
                              "    record(getNet().CreateServer() ? 0 : 4);\n"
                              "    record(getNet().isServer() ? 5 : 0);\n"
                              "    getSecurity().ban(\"somebody\", 5);\n"
                              "    record(getSecurity().bansExist() ? 0 : 6);\n"
                              "}\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("probe");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(file->broken) << console->joined();
    const char* const refused[] = {"getFromClipboard", "LoadRules", "AddMod", "CNet::CreateServer", "CSecurity::ban"};
    // Twice: the machine code the first call compiled calls the guards as
    // the interpreter does.
    scriptorigin::setReceivedScriptsLoaded(true);
    scripttest::recorded().clear();
    file->CallByDecl("void main()");
    file->CallByDecl("void main()");
    scriptorigin::setReceivedScriptsLoaded(false);
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    for (const char* call : refused)
        EXPECT_EQ(linesWith(std::string("The server's script may not call ") + call + ": refused"), 1u)
            << call << "\n"
            << console->joined();
    EXPECT_EQ(linesWith("may not call CNet::isServer"), 0u);
    EXPECT_EQ(linesWith("may not call CSecurity::bansExist"), 0u);
}

TEST_F(NativeKinds, TheProcesssOwnCodePassesEveryGuard)
{
    setServer(true);
    write("Scripts/own.as", "void main()\n"
                            "{\n"
                            "    LoadRules(\"Rules/Other/gamemode.cfg\");\n"
                            "    AddMod(\"other\");\n"
                            "    getSecurity().ban(\"somebody\", 5);\n"
                            "    record(getSecurity().bansExist() ? 1 : 0);\n"
                            "}\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("own");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(file->broken) << console->joined();
    scripttest::recorded().clear();
    file->CallByDecl("void main()");
    EXPECT_EQ(scripttest::recorded(), (std::vector<long long>{1}));
    EXPECT_EQ(linesWith("The server's script may not"), 0u) << console->joined();
}

} // namespace native_kinds_test
