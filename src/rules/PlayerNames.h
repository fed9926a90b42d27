#pragma once
// Character names, user names and clan tags as players send them: cut to a
// length and made safe for console lines, logs and other players.
#include <string>
#include <string_view>

// The first bytes of the text up to maxBytes, never splitting a UTF-8 code point.
std::string cutUtf8(std::string_view text, size_t maxBytes);
// Removes control characters (C0 with tab and line feed, DEL, C1), escape
// sequences (ESC and the sequence it starts) and bytes that are not UTF-8.
std::string cleanPlayerText(std::string_view text);
// A name as it may appear on a console line.
std::string sanitizeForConsole(std::string_view text);

// The longest user name in bytes, as the join cuts a name a client sends.
inline constexpr size_t kMaxUserNameBytes = 20;
// The longest user name the join makes: a name cut to kMaxUserNameBytes and,
// while another player has it, "~" and a number (at most the ten digits of
// a 32-bit count).
inline constexpr size_t kMaxJoinedUserNameBytes = kMaxUserNameBytes + 1 + 10;
// A user name that the player-name rules keep as it is: not empty, at most
// kMaxUserNameBytes, valid UTF-8 without control characters or escape
// sequences (cleanPlayerText leaves it alone) and without blanks at either
// end. A name from elsewhere that fails it is refused, never cleaned into
// another user's name.
bool isCleanUserName(std::string_view name);
