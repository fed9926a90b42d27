#pragma once
// A test probe's server part and client part as two rules scripts of the
// server's own (its clients build what it sends them, never their own
// copies): each rules hook of the text ("void onSomething(CRules@ this...")
// returns at once on the other side.
#include <string>

namespace orvtest {

inline std::string rulesHooksOnlyWhere(const std::string& text, const std::string& guard)
{
    std::string out = text;
    size_t at = 0;
    while ((at = out.find("void on", at)) != std::string::npos) {
        const size_t open = out.find('(', at);
        const size_t brace = out.find('{', at);
        if (open == std::string::npos || brace == std::string::npos ||
            out.compare(open, 13, "(CRules@ this") != 0) {
            at += 7;
            continue;
        }
        out.insert(brace + 1, " " + guard);
        at = brace + 1;
    }
    return out;
}

inline std::string rulesHooksOnlyOnServer(const std::string& text)
{
    return rulesHooksOnlyWhere(text, "if (!isServer()) return;");
}

inline std::string rulesHooksOnlyOnClient(const std::string& text)
{
    return rulesHooksOnlyWhere(text, "if (isServer()) return;");
}

// A script function for probes: the first player in the game that is no
// bot (our client), or null.
inline const std::string kHumanInGame = R"as(
CPlayer@ human()
{
	for (int i = 0; i < getPlayersCount(); i++)
	{
		CPlayer@ p = getPlayer(i);
		if (p !is null && !p.isBot())
			return p;
	}
	return null;
}
)as";

} // namespace orvtest
