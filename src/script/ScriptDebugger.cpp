/*
 * Drives an interactive prompt over a running script context. OnScriptLine weighs the mode, the
 * recorded stack depth and the break points, and when it decides to stop it prints the place and
 * enters ReadCommands. That loop hands lines to RunCommand until one resumes the run, either by
 * setting the mode and depth that the next line callback goes by or by aborting. The other
 * commands edit or show state and stay in the prompt, with values turned into text by ValueText. A
 * break point's index in the shared vector is the number the user sees and types.
 */
#include "script/ScriptDebugger.h"

#include <angelscript.h>

#include <cstdlib>
#include <sstream>

#include "script/ScriptMessages.h"

using namespace AngelScript;

namespace {

// Strips spaces and tabs from both ends; text with nothing else in it gives an empty string, which
// also keeps npos out of the length sum below.
std::string trimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Cuts after the last separator of either kind, so "scripts/ai\main.as" gives "main.as". Break
// points are stored and compared by this bare name, so directories play no part in a match.
std::string bareFileName(const std::string& path)
{
    size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The first character other than blank or tab from `from` on, or npos.
size_t firstNonBlank(const std::string& text, size_t from)
{
    return from >= text.size() ? std::string::npos : text.find_first_not_of(" \t", from);
}

} // namespace

// The messages and prompts here go through this virtual method, so an override can send them
// elsewhere. The length is passed to fwrite, so percent signs in script text print as they stand.
void CScriptDebugger::Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Builds one line such as "main.as:12; void main()". A missing section or declaration becomes
// empty text, since a null pointer must not reach std::string.
std::string CScriptDebugger::location(asIScriptContext* context, unsigned int level) const
{
    const char* section = nullptr;
    int line = context->GetLineNumber(level, nullptr, &section);
    asIScriptFunction* function = context->GetFunction(level);
    const char* declaration = function ? function->GetDeclaration(true, false, false) : "";
    return std::string(section ? section : "") + ":" + std::to_string(line) + "; " + (declaration ? declaration : "") +
           "\n";
}

void CScriptDebugger::OnScriptLine(asIScriptContext* context)
{
    // Stopping makes sense only while the context is executing; in another state the callback
    // leaves everything as it was.
    if (!context || context->GetState() != asEXECUTION_ACTIVE)
        return;
    bool stop = false;
    switch (mode) {
    case CMD_CONTINUE:
        stop = MatchBreakPoint(context);
        break;
    case CMD_STEP_INTO:
        // The answer is not needed, as this mode stops regardless. The call still resolves pending
        // break points, updates lastFunction and reports a break point on this line.
        MatchBreakPoint(context);
        stop = true;
        break;
    case CMD_STEP_OVER:
        // commandLevel is the depth at which the command was given. If that was 3, a line at depth
        // 4 is inside a callee and stops only at a break point, while depth 3, or 2 after a
        // return, stops at once.
        stop = context->GetCallstackSize() > commandLevel ? MatchBreakPoint(context) : true;
        break;
    case CMD_STEP_OUT:
        // The reverse of stepping over: given at depth 3, it runs on until depth 2 or less, and
        // lines at depth 3 or deeper stop only at a break point.
        stop = context->GetCallstackSize() < commandLevel ? true : MatchBreakPoint(context);
        break;
    default:
        stop = true;
    }
    if (!stop)
        return;
    const char* section = nullptr;
    int line = context->GetLineNumber(0, nullptr, &section);
    Write(location(context, 0));
    // Checked before ReadCommands, which may change the mode. A break point met while continuing
    // just prints its location; a stop while stepping also opens the editor at the line.
    if (mode != CMD_CONTINUE)
        OpenScriptInEditor(section ? section : "", line, 0, "");
    ReadCommands(context);
}

// Works in two passes: on entering another function it turns pending break points into exact file
// and line pairs, then it compares those pairs with the current line. Both passes use the
// innermost frame.
bool CScriptDebugger::MatchBreakPoint(asIScriptContext* context)
{
    // Returns before lastFunction is touched, so it may hold an older function until there are
    // break points to match.
    if (breakPoints.empty())
        return false;
    const char* section = nullptr;
    int line = context->GetLineNumber(0, nullptr, &section);
    if (!section)
        return false;
    const std::string file = bareFileName(section);
    asIScriptFunction* function = context->GetFunction(0);
    // Resolving depends on the function being entered, so it is done when the function changes and
    // not on each line within it.
    if (function != lastFunction && function) {
        for (size_t n = 0; n < breakPoints.size(); ++n) {
            DebuggerBreakPoint& point = breakPoints[n];
            if (point.function) {
                // GetName carries no parameters, so the first function entered with this name
                // takes the break point, whichever overload it is. The point then becomes an
                // ordinary one on the current line, which the second pass below reports in the
                // same call.
                if (point.name == function->GetName()) {
                    Write("Entering function '" + point.name + "'. Transforming it into break point\n");
                    point.name = file;
                    point.line = line;
                    point.function = false;
                    // The line came from the running context, so it has code and needs no moving.
                    point.needsMoving = false;
                }
            } else if (point.needsMoving && point.name == file) {
                int next = function->FindNextLineWithCode(point.line);
                if (next >= 0) {
                    point.needsMoving = false;
                    if (next != point.line) {
                        Write("Moving break point " + std::to_string(n) + " in file '" + file +
                              "' to next line with code at line " + std::to_string(next) + "\n");
                        point.line = next;
                    }
                }
            }
        }
    }
    lastFunction = function;
    // Function break points still waiting for their function are passed over. If two points share
    // a line, the one with the lower number is reported.
    for (size_t n = 0; n < breakPoints.size(); ++n) {
        const DebuggerBreakPoint& point = breakPoints[n];
        if (!point.function && point.line == line && point.name == file) {
            Write("Reached break point " + std::to_string(n) + " in file '" + file + "' at line " +
                  std::to_string(line) + "\n");
            Write("\n######################### DEBUGGER STARTED #########################");
            Write("\n#########################    h for help    #########################\n\n");
            return true;
        }
    }
    return false;
}

void CScriptDebugger::ReadCommands(asIScriptContext* context)
{
    for (;;) {
        Write(" dbg> ");
        // The prompt has no newline, so without the flush it might not appear before the read
        // blocks.
        std::fflush(stdout);
        char buffer[512];
        std::string line;
        // At the end of input, or with no input set, the line stays empty; RunCommand takes that
        // as a command to resume, which ends this loop.
        if (input && std::fgets(buffer, sizeof buffer, input)) {
            line = buffer;
            // Takes off both characters, so input with CRLF endings reads the same as input with
            // LF.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        }
        if (RunCommand(line, context))
            return;
    }
}

bool CScriptDebugger::RunCommand(const std::string& line, asIScriptContext* context)
{
    // The mode is kept, so pressing Enter after "s" steps once more.
    if (line.empty())
        return true;
    // The first character alone picks the command, so "c" and "continue" do the same.
    switch (line[0]) {
    case 'c':
        mode = CMD_CONTINUE;
        return true;
    case 's':
        mode = CMD_STEP_INTO;
        return true;
    case 'n':
        mode = CMD_STEP_OVER;
        // OnScriptLine compares later depths with this one. Without a context the level is 0,
        // which a running script's depth exceeds, so both step modes then stop only at break
        // points.
        commandLevel = context ? context->GetCallstackSize() : 0;
        return true;
    case 'o':
        mode = CMD_STEP_OUT;
        commandLevel = context ? context->GetCallstackSize() : 0;
        return true;
    case 'a':
        // Returning true lets the line callback finish, after which the engine can act on the
        // abort.
        if (context)
            context->Abort();
        return true;
    case 'b': {
        size_t colon = line.find(':');
        // For "b main.as:12" the colon is at 9, so the file is the 7 characters from index 2 and
        // the number is read from index 10. A colon below 3 would leave no file name between the
        // blank and itself.
        if (colon != std::string::npos && colon >= 3) {
            std::string file = line.substr(2, colon - 2);
            int number = std::atoi(line.c_str() + colon + 1);
            AddLineBreakPoint(file, number);
        } else if (colon == std::string::npos && firstNonBlank(line, 1) != std::string::npos) {
            AddFunctionBreakPoint(line.substr(firstNonBlank(line, 1)));
        } else {
            Write("Incorrect format for setting break point, expected one of:\nb <file name>:<line number>\nb <function "
                  "name>\n");
        }
        return false;
    }
    case 'r': {
        if (line.size() < 3) {
            Write("Incorrect format for removing break points, expected:\nr <all|number of break point>\n");
            return false;
        }
        std::string argument = line.substr(2);
        if (argument == "all") {
            breakPoints.clear();
            Write("All break points have been removed\n");
            return false;
        }
        long number = std::strtol(argument.c_str(), nullptr, 10);
        // Numbers outside the list remove nothing. Removing one moves the later points down, so
        // the list is shown again with its new numbers.
        if (number >= 0 && number < long(breakPoints.size()))
            breakPoints.erase(breakPoints.begin() + number);
        ShowBreakPoints();
        return false;
    }
    case 'l': {
        // The search starts right after the command letter, so "lv" and "l v" ask for the same
        // list.
        size_t at = firstNonBlank(line, 1);
        if (at == std::string::npos) {
            Write("Incorrect format for list, expected:\nl <list option>\n");
            return false;
        }
        switch (line[at]) {
        case 'b':
            ShowBreakPoints();
            break;
        case 'v':
            ShowLocals(context);
            break;
        case 'g':
            ShowGlobals(context);
            break;
        case 'm':
            ShowMembers(context);
            break;
        case 's':
            ShowGarbageStats(context);
            break;
        default:
            Write("Unknown list option, expected one of:\nb - breakpoints\nv - local variables\nm - member "
                  "properties\ng - global variables\ns - statistics\n");
        }
        return false;
    }
    case 'p': {
        size_t at = firstNonBlank(line, 1);
        if (at == std::string::npos)
            Write("Incorrect format for print, expected:\np <expression>\n");
        else
            ShowValue(line.substr(at), context);
        return false;
    }
    case 'w':
        ShowCallStack(context);
        return false;
    case 'h':
        ShowHelp();
        return false;
    default:
        Write("Unknown command\n");
        return false;
    }
}

void CScriptDebugger::ShowHelp()
{
    Write("c - Continue\ns - Step into\nn - Next step\no - Step out\nb - Set break point\nl - List various things\nr - "
          "Remove break point\np - Print value\nw - Where am I?\na - Abort execution\nq - Stop debugging this file\nh "
          "- Print this help text\n");
}

void CScriptDebugger::AddLineBreakPoint(const std::string& file, int line)
{
    // MatchBreakPoint compares with the section's bare file name, so the directory and surrounding
    // blanks must go before the name is stored.
    const std::string name = trimBlanks(bareFileName(file));
    Write("Setting break point in file '" + name + "' at line " + std::to_string(line) + "\n");
    // Left marked for moving, since the line may have no code; that is settled when a function in
    // the file is entered.
    breakPoints.push_back({name, line, false, true});
}

void CScriptDebugger::AddFunctionBreakPoint(const std::string& function)
{
    const std::string name = trimBlanks(function);
    Write("Adding deferred break point for function '" + name + "'\n");
    breakPoints.push_back({name, 0, true, true});
}

void CScriptDebugger::ShowBreakPoints()
{
    std::string text;
    for (size_t n = 0; n < breakPoints.size(); ++n) {
        text += std::to_string(n) + " - " + breakPoints[n].name;
        // A function break point has no line yet, so its name is shown alone.
        if (!breakPoints[n].function)
            text += ":" + std::to_string(breakPoints[n].line);
        text += "\n";
    }
    Write(text);
}

void CScriptDebugger::ShowCallStack(asIScriptContext* context)
{
    if (!context)
        return;
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level) {
        const char* section = nullptr;
        context->GetLineNumber(level, nullptr, &section);
        // Frames without a script section are left out of the list.
        if (section)
            Write(location(context, level));
    }
}

void CScriptDebugger::ShowLocals(asIScriptContext* context)
{
    asIScriptFunction* function = context ? context->GetFunction(0) : nullptr;
    if (!function)
        return;
    for (int n = 0; n < context->GetVarCount(0); ++n) {
        // A variable of a block not yet entered, or already left, may hold no valid value, so it
        // must not be read.
        if (!context->IsVarInScope(n, 0))
            continue;
        const char* declaration = context->GetVarDeclaration(n, 0, false);
        // Passing false keeps objects to one line with their address; ShowValue is the way to see
        // their members.
        Write(std::string(declaration ? declaration : "") + " = " +
              ValueText(context->GetAddressOfVar(n, 0), context->GetVarTypeId(n, 0), false, context->GetEngine()) +
              "\n");
    }
}

void CScriptDebugger::ShowGlobals(asIScriptContext* context)
{
    asIScriptFunction* function = context ? context->GetFunction(0) : nullptr;
    const char* moduleName = function ? function->GetModuleName() : nullptr;
    // Looks the module up without creating it, so inspecting globals does not change the engine.
    asIScriptModule* module = moduleName ? context->GetEngine()->GetModule(moduleName, asGM_ONLY_IF_EXISTS) : nullptr;
    if (!module)
        return;
    for (asUINT n = 0; n < module->GetGlobalVarCount(); ++n) {
        int typeId = 0;
        module->GetGlobalVar(n, nullptr, nullptr, &typeId);
        const char* declaration = module->GetGlobalVarDeclaration(n, false);
        Write(std::string(declaration ? declaration : "") + " = " +
              ValueText(module->GetAddressOfGlobalVar(n), typeId, false, context->GetEngine()) + "\n");
    }
}

void CScriptDebugger::ShowMembers(asIScriptContext* context)
{
    // Null in a function that is not a method, in which case there is nothing to show.
    void* object = context ? context->GetThisPointer(0) : nullptr;
    if (!object)
        return;
    Write("this = " + ValueText(object, context->GetThisTypeId(0), true, context->GetEngine()) + "\n");
}

void CScriptDebugger::ShowGarbageStats(asIScriptContext* context)
{
    if (!context)
        return;
    asUINT current = 0, destroyed = 0, detected = 0, newObjects = 0, newDestroyed = 0;
    context->GetEngine()->GetGCStatistics(&current, &destroyed, &detected, &newObjects, &newDestroyed);
    Write("Garbage collector:\n");
    Write(" current size:          " + std::to_string(current) + "\n");
    Write(" total destroyed:       " + std::to_string(destroyed) + "\n");
    Write(" total detected:        " + std::to_string(detected) + "\n");
    Write(" new objects:           " + std::to_string(newObjects) + "\n");
    Write(" new objects destroyed: " + std::to_string(newDestroyed) + "\n");
}

// Resolves the name as the script would see it: locals first, then "this" and members, then the
// module's globals. Nothing is printed when the name is not found or its address is null.
void CScriptDebugger::ShowValue(const std::string& expression, asIScriptContext* context)
{
    if (!context)
        return;
    asIScriptEngine* engine = context->GetEngine();
    asUINT length = 0;
    // Only the first token counts, and length cuts the name to it, so "foo.bar" shows foo.
    if (engine->ParseToken(expression.c_str(), expression.size(), &length) != asTC_IDENTIFIER) {
        Write("Invalid expression. Expected identifier\n");
        return;
    }
    const std::string name = expression.substr(0, length);
    asIScriptFunction* function = context->GetFunction(0);
    if (!function)
        return;
    void* address = nullptr;
    int typeId = 0;
    bool found = false;
    // Goes backwards so that a variable declared later, in an inner block, is found before an
    // outer one of the same name.
    for (int n = context->GetVarCount(0) - 1; n >= 0 && !found; --n) {
        const char* varName = context->GetVarName(asUINT(n), 0);
        if (context->IsVarInScope(asUINT(n), 0) && varName && name == varName) {
            found = true;
            typeId = context->GetVarTypeId(asUINT(n), 0);
            address = context->GetAddressOfVar(asUINT(n), 0);
        }
    }
    if (!found && function->GetObjectType()) {
        if (name == "this") {
            found = true;
            address = context->GetThisPointer(0);
            typeId = context->GetThisTypeId(0);
        } else if (void* object = context->GetThisPointer(0)) {
            asITypeInfo* type = engine->GetTypeInfoById(context->GetThisTypeId(0));
            for (asUINT n = 0; type && n < type->GetPropertyCount() && !found; ++n) {
                const char* propertyName = nullptr;
                int offset = 0;
                bool isReference = false;
                // typeId is overwritten for each property tried, and again for globals below; it
                // is meaningful only once found is set, which also ends the loop.
                type->GetProperty(n, &propertyName, &typeId, nullptr, nullptr, &offset, &isReference);
                if (propertyName && name == propertyName) {
                    found = true;
                    address = static_cast<char*>(object) + offset;
                    // For a property held by reference the slot contains a pointer to the value,
                    // so one more step is needed to reach it.
                    if (isReference)
                        address = *static_cast<void**>(address);
                }
            }
        }
    }
    if (!found) {
        const char* moduleName = function->GetModuleName();
        asIScriptModule* module = moduleName ? engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS) : nullptr;
        for (asUINT n = 0; module && n < module->GetGlobalVarCount() && !found; ++n) {
            const char* varName = nullptr;
            module->GetGlobalVar(n, &varName, nullptr, &typeId);
            if (varName && name == varName) {
                found = true;
                address = module->GetAddressOfGlobalVar(n);
            }
        }
    }
    if (found && address)
        Write(ValueText(address, typeId, true, engine) + "\n");
}

// Picks the reading of the memory from the type id, so address must point at a value of exactly
// that type. For a handle that means the address of the handle, not of the object.
std::string CScriptDebugger::ValueText(void* address, int typeId, bool expandMembers, asIScriptEngine* engine)
{
    std::ostringstream text;
    if (typeId == asTYPEID_VOID)
        return "<void>";
    if (!address)
        return "{0}";
    switch (typeId) {
    case asTYPEID_BOOL:
        return *static_cast<bool*>(address) ? "true" : "false";
    case asTYPEID_INT8:
        // Eight-bit values go through to_string so that they print as numbers; a stream would
        // write them as characters.
        return std::to_string(*static_cast<signed char*>(address));
    case asTYPEID_INT16:
        return std::to_string(*static_cast<short*>(address));
    case asTYPEID_INT32:
        return std::to_string(*static_cast<int*>(address));
    case asTYPEID_INT64:
        return std::to_string(*static_cast<long long*>(address));
    case asTYPEID_UINT8:
        return std::to_string(*static_cast<unsigned char*>(address));
    case asTYPEID_UINT16:
        return std::to_string(*static_cast<unsigned short*>(address));
    case asTYPEID_UINT32:
        return std::to_string(*static_cast<unsigned int*>(address));
    case asTYPEID_UINT64:
        return std::to_string(*static_cast<unsigned long long*>(address));
    case asTYPEID_FLOAT:
        // Stream defaults give six significant digits, so 1234567 shows as 1.23457e+06.
        text << *static_cast<float*>(address);
        return text.str();
    case asTYPEID_DOUBLE:
        text << *static_cast<double*>(address);
        return text.str();
    default:
        break;
    }
    asITypeInfo* type = engine ? engine->GetTypeInfoById(typeId) : nullptr;
    // Enums have type ids of their own, so they pass the switch above and are recognised by flag.
    if (type && (type->GetFlags() & asOBJ_ENUM)) {
        unsigned int value = *static_cast<unsigned int*>(address);
        text << value;
        // Counts down from the last index and copes with a count of 0. A value 2 named Blue gives
        // "2, Blue"; with two names for one value the later is shown, and with none just the
        // number.
        for (asUINT n = type->GetEnumValueCount(); n-- > 0;) {
            int enumValue = 0;
            const char* name = type->GetEnumValueByIndex(n, &enumValue);
            if (unsigned(enumValue) == value) {
                text << ", " << (name ? name : "");
                break;
            }
        }
        return text.str();
    }
    // What was passed is where the handle is stored; from here on address is the object itself, or
    // null for an empty handle.
    if (typeId & asTYPEID_OBJHANDLE)
        address = *static_cast<void**>(address);
    text << "{" << address << "}";
    if ((typeId & asTYPEID_SCRIPTOBJECT) && expandMembers && address) {
        auto* object = static_cast<asIScriptObject*>(address);
        for (asUINT n = 0; n < object->GetPropertyCount(); ++n) {
            const char* declaration = object->GetObjectType()->GetPropertyDeclaration(n, false);
            // Members are printed without expanding theirs, so objects that refer to each other
            // cannot cause endless recursion.
            text << "\n  " << (declaration ? declaration : "") << " = "
                 << ValueText(object->GetAddressOfProperty(n), object->GetPropertyTypeId(n), false, engine);
        }
    }
    return text.str();
}
