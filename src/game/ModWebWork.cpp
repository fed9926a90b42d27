/*
 * Each of the two calls builds a web client on its own stack, turns a mod list into what
 * CModVerify takes, and tears the client down on return. With an empty or unusable address the
 * client keeps a null api: the update then returns early, while the verification passes the null
 * on to CModVerify, which decides the result.
 */
#include "game/ModWebWork.h"

#include <memory>

#include "app/ApplicationState.h"
#include "game/GameModule.h"
#include "web/APIClient.h"
#include "web/HTTPHandler.h"
#include "web/ModVerify.h"
#include "web/WebServices.h"

namespace {
struct ModWebClient
{
    std::unique_ptr<HTTPHandler> http;
    std::unique_ptr<APIClient> api;
    ModWebClient()
    {
        const CApplicationState* app = getApplicationState();
        const std::string base = app ? app->productInfo.webApiUrl : std::string();
        if (base.empty() || !isUsableWebServiceBase(base))
            return;
        WebServiceSettings settings;
        // The handler comes first because the API client is built on a reference to it.
        http = std::make_unique<HTTPHandler>(settings.caFile, 10, settings.limits);
        api = std::make_unique<APIClient>(*http, base, std::string(), settings.buildNumber);
    }
    ~ModWebClient()
    {
        // The transport goes first: no completion can reach the client afterwards.
        http.reset();
        api.reset();
    }
};
} // namespace

void updateModsFromWebService(const ModList& list)
{
    ModWebClient web;
    if (!web.api)
        return;
    std::vector<ModUpdateEntry> entries;
    for (const auto& [name, reference] : list)
        entries.push_back({name, reference.refPrefix, reference.refSuffix});
    CModVerify(web.api.get()).updateMods(entries);
}

bool verifyLoadedMods()
{
    ModWebClient web;
    CGameModule* game = getGameModule();
    // The list is copied, and a missing game module counts as no mods loaded.
    const std::vector<std::string> mods = game ? game->modLoader.getLoadedMods() : std::vector<std::string>();
    return CModVerify(web.api.get()).verifyMods(mods);
}
