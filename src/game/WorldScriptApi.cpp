#include "gfx/NoXmlReader.h"
#include "game/WorldScriptApi.h"
#include "menus/MainMenu.h"

#include <angelscript.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IOSOperator.h>
#include <IrrlichtDevice.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

#include "ai/BotPlayer.h"
#include "game/Application.h"
#include "game/GameModule.h"
#include "app/TextUtils.h"
#include "game/WorldTask.h"
#include "console/ChatConsole.h"
#include "console/ConsoleColour.h"
#include "console/ConsoleCommand.h"
#include "console/GameProperty.h"
#include "data/ContentCache.h"
#include "data/ReceivedScriptRules.h"
#include "effects/Controls.h"
#include "gfx/Camera.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/PopupMessage.h"
#include "gfx/RenderScriptSupport.h"
#include "menus/InGameMenu.h"
#include "menus/WebLinks.h"
#include "gfx/CameraBindings.h"
#include "net/session/Net.h"
#include "security/Security.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "script/NativeKinds.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertyViews.h"
#include "script/ScriptSystem.h"
#include "web/SteamManager.h"

using namespace AngelScript;

std::string scriptFilePath(const std::string& name)
{
    size_t at = name.rfind('/');
    if (at == std::string::npos)
        at = name.rfind('\\');
    return at == std::string::npos ? name : name.substr(0, at);
}

ScriptCalendarDay scriptCalendarDay(s32 time)
{
    ScriptCalendarDay day;
    const std::time_t t = std::time_t(time);
    std::tm broken{};
    if (!gmtime_r(&t, &broken))
        return day;
    day.monthDate = broken.tm_mday;
    day.month = broken.tm_mon + 1;
    day.yearDate = broken.tm_yday;
    day.year = broken.tm_year + 1900;
    return day;
}

s32 scriptTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm broken{};
    if (!gmtime_r(&now, &broken))
        return 0;
    broken.tm_isdst = -1;
    return s32(std::mktime(&broken));
}

s32 scriptDaysSince(s32 time, s32 now)
{
    if (time == 0)
        return -1;
    return s32(u32(now) - u32(time)) / 86400;
}

namespace {
CWorldTask* world() { return worldAlive ? getWorldTask() : nullptr; }

CPlayerManager* playerManager()
{
    CWorldTask* w = getWorldTask();
    return w ? w->players : nullptr;
}

// ---- world ----------------------------------------------------------------
CMap* getMapGlobal()
{
    CWorldTask* w = getWorldTask();
    return w ? w->map : nullptr;
}

CNet* getNetGlobal() { return getNet(); }
CControls* getFirstControls() { return CControls::localControls(0); }
// Only slot 0 has controls: any other index (a negative one passed as a
// huge unsigned value included) gives null.
CControls* getControlsAt(u32 index) { return index == 0 ? CControls::localControls(0) : nullptr; }
CSecurity* getSecurityGlobal() { return getSecurity(); }

int getLocalPlayersCount()
{
    int count = 0;
    for (CPlayer* player : CPlayer::localPlayers)
        count += player ? 1 : 0;
    return count > 0 ? 1 : count;
}

// The graphics object keeps no joystick list on a dedicated server.
int getJoysticksCount() { return 0; }

void loadRulesScript(const std::string& fileName)
{
    if (CWorldTask* w = getWorldTask())
        w->LoadRules(fileName);
}

void lateLoadRulesScript(const std::string& fileName)
{
    if (CWorldTask* w = getWorldTask())
        w->LateLoadRules(fileName);
}

// A joined client's world and rules are the ones its server sends: the
// server's scripts there load none of their own (their kind refuses them,
// data/ReceivedScriptRules.h).
CMap* loadMapScript(const std::string& name)
{
    CWorldTask* w = getWorldTask();
    if (!w)
        return nullptr;
    return w->LoadMap(name, true);
}

bool loadNextMap()
{
    CWorldTask* w = getWorldTask();
    return w && w->LoadMap(std::string(), true) != nullptr;
}

// A server's scripts on a joined client read a cycle for the game only.
bool loadMapCycle(const std::string& name)
{
    CWorldTask* w = getWorldTask();
    if (!w)
        return false;
    if (receivedScriptOutcome(NativeKind::MapAndRules, "LoadMapCycle") == ReceivedScriptOutcome::ForTheGame)
        w->keepOwnMapCycle();
    return w->LoadMapCycle(name);
}

s32 getPlayerCount()
{
    CPlayerManager* manager = playerManager();
    return manager ? manager->getPlayersCount() : 0;
}

s32 getPlayerIndex(CPlayer* player)
{
    CPlayerManager* manager = playerManager();
    if (!manager || !player || player->kicked)
        return -1;
    for (size_t i = 0; i < manager->players.size(); ++i)
        if (manager->players[i] == player)
            return s32(i);
    return -1;
}

CPlayer* addBot(const std::string& name)
{
    CBotPlayer* bot = AddBot(name);
    return bot ? bot->player : nullptr;
}

CPlayer* addBotOfTeam(const std::string& name, u8 team, u8 classNum)
{
    CBotPlayer* bot = AddBot(name, team, classNum);
    return bot ? bot->player : nullptr;
}

// Screen shakes need the camera, which exists only with a video driver: a
// dedicated server has none, so every shake does nothing there.
void shakeScreen(int mag, int time, const Vec2f& pos) { shakeCurrentCamera(mag, time, pos); }
void shakeScreen2(int mag, int time, const Vec2f& pos) { shakeCurrentCameraSoft(mag, time, pos); }
void shakeScreenVector(const Vec2f& vector, int time, const Vec2f& pos) { shakeCurrentCameraVector(vector, time, pos); }

void setScreenFlash(u8 baseAlpha, u8 red, u8 green, u8 blue, float flashTime)
{
    if (CGraphics* graphics = getGraphics())
        startScreenFlash(*graphics, u32(baseAlpha) << 24 | u32(red) << 16 | u32(green) << 8 | u32(blue), flashTime);
}

int getScreenFlashAlpha()
{
    CGraphics* graphics = getGraphics();
    return graphics ? int(graphics->screenFlashColour >> 24) : 0;
}

u32 getTicksASecond()
{
    CGameModule* module = getGameModule();
    return module ? u32(module->gameTicksPerSecond) : 30;
}

void serverDropCoins(Vec2f position, int amount)
{
    CWorldTask* w = world();
    CNet* net = getNet();
    if (!w || !w->rules || !net || !net->isServer())
        return;
    w->server_DropCoins(position, amount, u16(w->rules->getGameTime()));
}

std::string getMapInParenthesis()
{
    CWorldTask* w = world();
    return w && w->rules ? w->mapInParenthesis : std::string();
}

u32 getGameTime()
{
    CWorldTask* w = world();
    return w && w->rules ? u32(w->rules->getGameTime()) : 0;
}

// ---- engine ---------------------------------------------------------------
bool registerScriptedCommand(const std::string& name, const std::string& signature, const std::string& fileName,
                             const std::string& usage)
{
    auto* command = new CScriptConsoleCommand(name, usage, signature, fileName);
    if (addToApplicationConsole(command))
        return true;
    delete command;
    return false;
}

bool registerScriptedCommandNoUsage(const std::string& name, const std::string& signature,
                                    const std::string& fileName)
{
    return registerScriptedCommand(name, signature, fileName, std::string());
}

// The chat console exists on a server too (it never draws there): a line
// added to it reaches its rows and the chat log.
void addToChatColoured(const std::string& line, const SColor& colour)
{
    if (CChatConsole* chat = getChatConsole())
        chat->print(line, colour);
}
void addToChat(const std::string& line) { addToChatColoured(line, ConsoleColour::INFO); }
void sendChat(const std::string&, int) {}
// Popup messages show only on a client with its GUI font (showPopupMessage
// checks); elsewhere nothing happens.
void messageBox(const std::string& line, bool blocking) { showPopupMessage(fromUtf8(line), blocking); }
// The GUI environment's own message box, the texts widened byte by byte.
// The null driver's environment is never drawn and nobody closes a box
// there: a server shows nothing. A script that opens boxes every tick finds
// the screen full after kMaxScriptMessageBoxes.
constexpr u32 kMaxScriptMessageBoxes = 32;
void messageBoxCaption(const std::string& caption, const std::string& line, bool blocking)
{
    CGraphics* graphics = getGraphics();
    irr::gui::IGUIEnvironment* gui = graphics && graphics->v_driver != 0 ? graphics->getGUIEnvironment() : nullptr;
    if (!gui)
        return;
    u32 open = 0;
    for (const irr::gui::IGUIElement* child : gui->getRootGUIElement()->getChildren())
        open += child->getType() == irr::gui::EGUIET_MESSAGE_BOX ||
                (child->getType() == irr::gui::EGUIET_MODAL_SCREEN && !child->getChildren().empty() &&
                 (*child->getChildren().begin())->getType() == irr::gui::EGUIET_MESSAGE_BOX);
    if (open >= kMaxScriptMessageBoxes)
        return;
    auto widen = [](const std::string& text) {
        core::stringw wide;
        for (unsigned char c : text)
            wide.append(wchar_t(c));
        return wide;
    };
    gui->addMessageBox(widen(caption).c_str(), widen(line).c_str(), blocking, irr::gui::EMBF_OK, nullptr, -1,
                       nullptr);
}
void engineMessage(const std::string& line) { showPopupMessage(fromUtf8(line), false); }
// Without a video driver (the server) these print a line and do nothing.
void exitToMenu() { scriptExitToMenu(); }
void showLoginWindow() { ShowLoginWindowFromScript(); }
bool isLoginWindowOpen() { return isLoginWindow(); }
void openWebsite(const std::string& address) { scriptOpenWebsite(address); }
bool answerFalse() { return false; }
// The clipboard is the device's operating-system operator's, reached only
// with a drawing driver: the null driver's device is the X11 device without
// a display, whose clipboard calls read the display it never opened (a
// crash in the library), so a dedicated server has no clipboard.
irr::IOSOperator* clipboardOperator()
{
    CGraphics* graphics = getGraphics();
    irr::IrrlichtDevice* device = graphics && graphics->hasDrawingDriver() ? graphics->getDevice() : nullptr;
    return device ? device->getOSOperator() : nullptr;
}
void copyToClipboard(const std::string& text)
{
    if (irr::IOSOperator* os = clipboardOperator())
        os->copyToClipboard(text.c_str());
}
// The clipboard is the player's: a server's scripts neither read what he
// copied (a password, say) nor put text there; their guard asks where the
// running code came from, whatever the session does meanwhile.
std::string getFromClipboard()
{
    irr::IOSOperator* os = clipboardOperator();
    const char* clip = os ? os->getTextFromClipboard() : nullptr;
    if (!clip)
        return std::string();
    core::stringw wide;
    for (const char* c = clip; *c; ++c)
        wide.append(wchar_t(static_cast<unsigned char>(*c)));
    return toUtf8(wide);
}
// The session's flag that a login (or the join word's connection) set.
bool isAuthenticated()
{
    const CNet* net = getNet();
    return net && net->accountLoggedIn;
}

void setTeamChatColor(SColor colour) { ConsoleColour::TEAMCHAT = colour; }

void quitGame()
{
    if (CGameModule* module = getGameModule())
        module->Shutdown();
}

void addMod(const std::string& name)
{
    if (CGameModule* module = getGameModule())
        module->LoadMod(name, true);
}

bool usesSteam()
{
    CGameModule* module = getGameModule();
    return steamMode && module && module->steamManager && !module->steamManager->failed;
}

std::string getTranslatedString(const std::string& text)
{
    CGameModule* module = getGameModule();
    return module ? module->locales.translate(text) : text;
}

// The registration time is a game property: its change goes through the
// property, under the rules of the code running now (for a server's scripts
// on a joined client: for the game only, the autoconfig file keeps the
// player's own value and the end of the game gives it back), and so does the
// world's first-launch mark.
void resetFirstGameLaunch()
{
    const bool forTheGame =
        receivedScriptOutcome(NativeKind::Settings, "ResetFirstGameLaunch") == ReceivedScriptOutcome::ForTheGame;
    if (CWorldTask* w = getWorldTask())
        (forTheGame ? w->firstLaunchForTheGame : w->newControls) = true;
    for (CConsoleCommand* command : allConsoleCommands())
        if (command->getName() == "g_registrationtime")
            if (auto* property = dynamic_cast<ScriptPropertyAccess*>(command)) {
                const u32 zero = 0;
                property->assignFromScript(&zero);
                // Received code reads its view of the property: it meets
                // the game now, not only when the call ends.
                if (forTheGame)
                    scriptpropertyviews::meetTheGame();
                return;
            }
    // No such property (a module without its game properties): the process's
    // own code sets the variable itself.
    if (CGameModule* module = getGameModule(); module && !forTheGame)
        module->g_registrationtime = 0;
}

bool isFirstGameLaunch()
{
    CWorldTask* w = getWorldTask();
    CGameModule* module = getGameModule();
    const bool fresh = w && (w->newControls || w->firstLaunchForTheGame);
    const s32 registration = module ? s32(module->g_registrationtime) : 0;
    std::printf("WORLD.newControls %i GAME.registrationTime %i\n", fresh ? 1 : 0, registration);
    std::fflush(stdout);
    return fresh || registration == 0;
}

std::string getFilePathScript(const std::string& name) { return scriptFilePath(name); }

std::string getFilenameWithoutExtension(const std::string& name) { return StripFileExtension(name.c_str()).c_str(); }

std::string getFilenameWithoutPath(const std::string& name) { return getFilenameFromPath(name.c_str()).c_str(); }

// ---- time -----------------------------------------------------------------
int timeLocal() { return int(std::time(nullptr)); }
int timeNow() { return scriptTimeNow(); }
int monthDateNow() { return scriptCalendarDay(scriptTimeNow()).monthDate; }
int monthNow() { return scriptCalendarDay(scriptTimeNow()).month; }
int yearDateNow() { return scriptCalendarDay(scriptTimeNow()).yearDate; }
int yearNow() { return scriptCalendarDay(scriptTimeNow()).year; }
int monthDateOf(int t) { return scriptCalendarDay(t).monthDate; }
int monthOf(int t) { return scriptCalendarDay(t).month; }
int yearDateOf(int t) { return scriptCalendarDay(t).yearDate; }
int yearOf(int t) { return scriptCalendarDay(t).year; }
int daysSince(int t) { return scriptDaysSince(t, scriptTimeNow()); }

// A declaration is made only when the types it names exist: one the engine
// refuses would leave it unable to build any script.
bool typesKnown(asIScriptEngine* engine, std::initializer_list<const char*> types)
{
    for (const char* type : types)
        if (!engine->GetTypeInfoByName(type))
            return false;
    return true;
}
// Of the kind of the registrar's scope (the world), or of the one given.
void declare(asIScriptEngine* engine, const char* declaration, const asSFuncPtr& function,
             std::initializer_list<const char*> types)
{
    if (typesKnown(engine, types))
        engine->RegisterGlobalFunction(declaration, function, asCALL_CDECL);
}
void declare(asIScriptEngine* engine, NativeKind kind, const char* declaration, const asSFuncPtr& function,
             std::initializer_list<const char*> types)
{
    if (typesKnown(engine, types))
        setNativeKind(engine, engine->RegisterGlobalFunction(declaration, function, asCALL_CDECL), kind);
}
// Behind the guard of its kind (refused to received code).
template <auto F>
void declareGuarded(asIScriptEngine* engine, NativeKind kind, const char* declaration,
                    std::initializer_list<const char*> types)
{
    if (typesKnown(engine, types))
        registerGuardedFunction<F>(engine, kind, declaration);
}
} // namespace

void registerWorldScriptApi()
{
    CScriptManager* manager = getScriptManager();
    asIScriptEngine* engine = manager ? manager->getEngine() : nullptr;
    if (!engine)
        return;
    asIScriptEngine* e = engine;
    // getRules, getPlayersCount_NotSpectator and getPlayer are the rules' own.
    declare(e, "CMap@ getMap()", asFUNCTION(getMapGlobal), {"CMap"});
    declare(e, NativeKind::Network, "CNet@ getNet()", asFUNCTION(getNetGlobal), {"CNet"});
    declare(e, NativeKind::Security, "CSecurity@ getSecurity()", asFUNCTION(getSecurityGlobal), {"CSecurity"});
    if (e->GetTypeInfoByName("CCamera"))
        registerGetCameraFunction(e);
    declare(e, NativeKind::HudAndMenus, "CControls@ getControls()", asFUNCTION(getFirstControls), {"CControls"});
    declare(e, NativeKind::HudAndMenus, "CControls@ getControls(uint index)", asFUNCTION(getControlsAt), {"CControls"});
    declare(e, NativeKind::HudAndMenus, "int getLocalPlayersCount()", asFUNCTION(getLocalPlayersCount), {});
    declare(e, NativeKind::HudAndMenus, "int getJoysticksCount()", asFUNCTION(getJoysticksCount), {});
    declareGuarded<loadRulesScript>(e, NativeKind::MapAndRules, "void LoadRules( const string &in filename )",
                                    {"string"});
    declareGuarded<lateLoadRulesScript>(e, NativeKind::MapAndRules, "void LateLoadRules( const string &in filename )",
                                        {"string"});
    declareGuarded<loadMapScript>(e, NativeKind::MapAndRules, "CMap@ LoadMap( const string &in filename )",
                                  {"CMap", "string"});
    declareGuarded<loadNextMap>(e, NativeKind::MapAndRules, "bool LoadNextMap()", {});
    declare(e, NativeKind::MapAndRules, "bool LoadMapCycle( const string &in filename )", asFUNCTION(loadMapCycle),
            {"string"});
    declare(e, "s32 getPlayerCount()", asFUNCTION(getPlayerCount), {});
    declare(e, "s32 getPlayerIndex(CPlayer@ player)", asFUNCTION(getPlayerIndex), {"CPlayer"});
    declare(e, "CPlayer@ AddBot( const string &in name )", asFUNCTION(addBot), {"CPlayer", "string"});
    declare(e, "CPlayer@ AddBot( const string &in name, const u8 team, const u8 classNum )", asFUNCTION(addBotOfTeam),
            {"CPlayer", "string"});
    declare(e, NativeKind::SoundAndEffects, "void ShakeScreen( int mag, int time, const Vec2f &in pos )",
            asFUNCTION(shakeScreen), {"Vec2f"});
    declare(e, NativeKind::SoundAndEffects, "void ShakeScreen2( int mag, int time, const Vec2f &in pos )",
            asFUNCTION(shakeScreen2), {"Vec2f"});
    declare(e, NativeKind::SoundAndEffects, "void ShakeScreen( const Vec2f &in vector, int time, const Vec2f &in pos )",
            asFUNCTION(shakeScreenVector), {"Vec2f"});
    declare(e, NativeKind::SoundAndEffects,
            "void SetScreenFlash(u8 basealpha, u8 red, u8 green, u8 blue, float flashtime = 0.75f)",
            asFUNCTION(setScreenFlash), {});
    declare(e, NativeKind::SoundAndEffects, "int getScreenFlashAlpha()", asFUNCTION(getScreenFlashAlpha), {});
    declareGuarded<registerScriptedCommand>(
        e, NativeKind::Console,
        "bool registerScriptedCommand(const string &in name, const string &in functionsig, "
        "const string &in filename, const string &in usage)",
        {"string"});
    declareGuarded<registerScriptedCommandNoUsage>(e, NativeKind::Console,
                                                   "bool registerScriptedCommand(const string &in name, const string "
                                                   "&in functionsig, const string &in filename)",
                                                   {"string"});
    declare(e, NativeKind::Console, "void client_AddToChat( const string &in line, const SColor &in color )",
            asFUNCTION(addToChatColoured), {"string", "SColor"});
    declare(e, NativeKind::Console, "void client_AddToChat( const string &in line )", asFUNCTION(addToChat),
            {"string"});
    declareGuarded<sendChat>(e, NativeKind::Network, "void client_SendChat( const string &in line, int chat_channel )",
                             {"string"});
    declareGuarded<messageBox>(e, NativeKind::Process, "void MessageBox( const string &in line, bool blocking )",
                               {"string"});
    declareGuarded<messageBoxCaption>(
        e, NativeKind::Process, "void MessageBox( const string &in caption, const string &in line, bool blocking )",
        {"string"});
    declare(e, "u32 getTicksASecond()", asFUNCTION(getTicksASecond), {});
    declare(e, "void server_DropCoins(Vec2f pos, int amount)", asFUNCTION(serverDropCoins), {"Vec2f"});
    declare(e, "string getMapInParenthesis()", asFUNCTION(getMapInParenthesis), {"string"});
    declareGuarded<exitToMenu>(e, NativeKind::Process, "void ExitToMenu()", {});
    declareGuarded<quitGame>(e, NativeKind::Process, "void QuitGame()", {});
    declare(e, NativeKind::GameData, "string getFilePath( const string &in filename )", asFUNCTION(getFilePathScript),
            {"string"});
    declare(e, NativeKind::Language, "string getFilenameWithoutExtension( const string &in filename )",
            asFUNCTION(getFilenameWithoutExtension), {"string"});
    declare(e, NativeKind::Language, "string getFilenameWithoutPath( const string &in filename )",
            asFUNCTION(getFilenameWithoutPath), {"string"});
    declare(e, "int Time_Local()", asFUNCTION(timeLocal), {});
    declare(e, "int Time()", asFUNCTION(timeNow), {});
    declare(e, "int Time_MonthDate()", asFUNCTION(monthDateNow), {});
    declare(e, "int Time_Month()", asFUNCTION(monthNow), {});
    declare(e, "int Time_YearDate()", asFUNCTION(yearDateNow), {});
    declare(e, "int Time_Year()", asFUNCTION(yearNow), {});
    declare(e, "int Time_MonthDate(int time_in)", asFUNCTION(monthDateOf), {});
    declare(e, "int Time_Month(int time_in)", asFUNCTION(monthOf), {});
    declare(e, "int Time_YearDate(int time_in)", asFUNCTION(yearDateOf), {});
    declare(e, "int Time_Year(int time_in)", asFUNCTION(yearOf), {});
    declare(e, "int Time_DaysSince(int time)", asFUNCTION(daysSince), {});
    declare(e, "u32 getGameTime()", asFUNCTION(getGameTime), {});
    declareGuarded<addMod>(e, NativeKind::PlayerFiles, "void AddMod( const string &in modname )", {"string"});
    engine->SetDefaultNamespace("Engine");
    declareGuarded<showLoginWindow>(e, NativeKind::Process, "void ShowLoginWindow()", {});
    declare(e, NativeKind::Process, "bool isAuthenticated()", asFUNCTION(isAuthenticated), {});
    declare(e, NativeKind::Process, "bool isLoginWindow()", asFUNCTION(isLoginWindowOpen), {});
    declare(e, NativeKind::Process, "bool usesSteam()", asFUNCTION(usesSteam), {});
    declare(e, NativeKind::Process, "bool hasStandardGUIFocus()", asFUNCTION(answerFalse), {});
    declare(e, NativeKind::Process, "bool isWindows()", asFUNCTION(answerFalse), {});
    // Also in the Engine namespace, where the front end's scripts look for it.
    declareGuarded<openWebsite>(e, NativeKind::Web, "void OpenWebsite( const string &in str )", {"string"});
    engine->SetDefaultNamespace("");
    declare(e, NativeKind::HudAndMenus, "string getTranslatedString( const string &in toBeTranslated )",
            asFUNCTION(getTranslatedString), {"string"});
    declare(e, NativeKind::Clipboard, "void CopyToClipboard( const string &in str )", asFUNCTION(copyToClipboard),
            {"string"});
    declareGuarded<getFromClipboard>(e, NativeKind::Clipboard, "string getFromClipboard()", {"string"});
    declareGuarded<openWebsite>(e, NativeKind::Web, "void OpenWebsite( const string &in str )", {"string"});
    declareGuarded<engineMessage>(e, NativeKind::Process, "void EngineMessage( const string &in str )", {"string"});
    declare(e, NativeKind::Process, "bool isTestBuild()", asFUNCTION(answerFalse), {});
    declare(e, NativeKind::Settings, "void ResetFirstGameLaunch()", asFUNCTION(resetFirstGameLaunch), {});
    declare(e, NativeKind::Settings, "bool isFirstGameLaunch()", asFUNCTION(isFirstGameLaunch), {});
    declare(e, NativeKind::HudAndMenus, "void SetTeamChatColor( SColor color )", asFUNCTION(setTeamChatColor),
            {"SColor"});
    declare(e, NativeKind::Process, "bool isWindowActive()", asFUNCTION(answerFalse), {});
    declare(e, NativeKind::Process, "bool isWindowFocused()", asFUNCTION(answerFalse), {});
    declare(e, NativeKind::Process, "bool isFullscreen()", asFUNCTION(answerFalse), {});
}
