/*
 * Walks script source with the engine's own tokenizer and, where '.', length and '(' follow each
 * other, replaces the name in place. Comments and string literals come back as whole tokens, so
 * text inside them stays untouched. Whitespace is a token too, so the three must touch. Without an
 * engine or with deprecated calls disallowed, the text is left as it is.
 */
#include "script/ScriptLengthRewrite.h"

#include <angelscript.h>

#include <algorithm>

#include "script/ScriptTypesEnvironment.h"

using namespace AngelScript;

namespace {
const char* const deprecationText =
    ".length() call was deprecated and overriden to .size(). Please use '.size()' or the '.length' property "
    "instead. If the object is other than an array or a string, please work around this, because this is "
    "unintended.";
}

void RewriteLengthCalls(asIScriptEngine* engine, std::string& text, const std::string& section)
{
    if (!engine || !scriptAllowDeprecated() || text.empty())
        return;
    auto tokenAt = [&](size_t pos, asUINT& len) {
        asETokenClass t = engine->ParseToken(text.c_str() + pos, text.size() - pos, &len);
        // A zero length would leave the scan stuck at the same position.
        if (len == 0)
            len = 1;
        len = asUINT(std::min<size_t>(len, text.size() - pos));
        return t;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        asUINT len;
        asETokenClass t = tokenAt(pos, len);
        if (!(t == asTC_KEYWORD && len == 1 && text[pos] == '.')) {
            pos += len;
            continue;
        }
        pos += len;
        if (pos >= text.size())
            break;
        asUINT nameLen;
        asETokenClass nameClass = tokenAt(pos, nameLen);
        if (nameClass != asTC_IDENTIFIER || text.compare(pos, nameLen, "length") != 0) {
            pos += nameLen;
            continue;
        }
        size_t namePos = pos;
        size_t after = pos + nameLen;
        if (after >= text.size()) {
            pos = after;
            continue;
        }
        asUINT nextLen;
        asETokenClass nextClass = tokenAt(after, nextLen);
        if (!(nextClass == asTC_KEYWORD && nextLen == 1 && text[after] == '(')) {
            // Without the parenthesis this is the property, which stays.
            pos = after + nextLen;
            continue;
        }
        if (scriptWarnDeprecated()) {
            int line = 1 + int(std::count(text.begin(), text.begin() + long(namePos), '\n'));
            // The column counts from 1 after the last newline: in "a.length()" namePos is 2,
            // giving column 3.
            size_t lineStart = text.rfind('\n', namePos == 0 ? 0 : namePos - 1);
            lineStart = (lineStart == std::string::npos || namePos == 0) ? 0 : lineStart + 1;
            int column = int(namePos - lineStart) + 1;
            engine->WriteMessage(section.c_str(), line, column, asMSGTYPE_WARNING, deprecationText);
        }
        text.replace(namePos, nameLen, "size");
        // The text is now two characters shorter, so scanning resumes at the new name, not at the
        // old offsets.
        pos = namePos;
    }
}
