/*
 * Converts UTF-8 test text into the wide string the console executes.
 */
#include "ConsoleTestSupport.h"

#include "app/TextUtils.h"

core::stringw CapturingConsole::fromUtf8Line(const std::string& utf8) { return fromUtf8(utf8); }
