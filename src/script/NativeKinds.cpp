/*
 * Records for each script engine which kind its native functions and global properties have, and
 * lists them with it. Registration runs inside nested scopes; when a scope opens or closes, a
 * sweep gives the entries that are new since the last sweep the kind of the scope active until
 * then. Kinds set directly and guards are written straight into the same registry, and sweeps
 * leave them as they are. Listings only read it, so a native shows its scope's kind only after a
 * sweep has passed over it.
 */
#include "script/NativeKinds.h"

#include <optional>
#include <unordered_map>

#include "console/ConsoleColour.h"
#include "data/ReceivedScriptRules.h"

using namespace AngelScript;

namespace {

// The engine's user data slot of its kinds.
constexpr asPWORD kKindsSlot = 0x4b696e64; // "Kind"

// The guarded mark is set by recordGuard alone; sweeps and setNativeKind store false.
struct FunctionKind
{
    NativeKind kind;
    bool guarded;
};

// How much of an object type the sweeps have seen: its factories and
// methods are added at their ends, its behaviours anywhere.
struct TypeSeen
{
    asUINT factories = 0;
    asUINT behaviours = 0;
    asUINT methods = 0;
};

// One per engine, kept in the engine's user data. The seen counters mark how far the sweeps have
// come, so they rely on functions, factories and methods being added at the end.
struct Registry
{
    std::unordered_map<int, FunctionKind> functions;
    asUINT globalsSeen = 0;
    std::unordered_map<const asITypeInfo*, TypeSeen> types;
    // By global property index; the engine adds properties at the end.
    std::vector<std::optional<NativeKind>> properties;
    // Kept apart from the size of properties, because setNativePropertyKind can grow that vector
    // past entries no sweep has reached yet.
    asUINT propertiesSeen = 0;
    // The kinds of the open scopes, the innermost last.
    std::vector<NativeKind> scopes;
};

// The engine calls this when it is destroyed, which ties the registry's life to the engine's.
void releaseRegistry(asIScriptEngine* engine)
{
    delete static_cast<Registry*>(engine->GetUserData(kKindsSlot));
}

// Makes the registry at the first use and hands its ownership to the engine through the cleanup
// callback, so callers need no null check. The engine itself must not be null.
Registry& registryOf(asIScriptEngine* engine)
{
    if (auto* known = static_cast<Registry*>(engine->GetUserData(kKindsSlot)))
        return *known;
    auto* made = new Registry;
    engine->SetUserData(made, kKindsSlot);
    engine->SetEngineUserDataCleanupCallback(releaseRegistry, kKindsSlot);
    return *made;
}

const char* behaviourName(asEBehaviours behaviour)
{
    switch (behaviour) {
    case asBEHAVE_CONSTRUCT: return "constructor";
    case asBEHAVE_LIST_CONSTRUCT: return "list constructor";
    case asBEHAVE_DESTRUCT: return "destructor";
    case asBEHAVE_FACTORY: return "factory";
    case asBEHAVE_LIST_FACTORY: return "list factory";
    case asBEHAVE_ADDREF: return "addref";
    case asBEHAVE_RELEASE: return "release";
    case asBEHAVE_GET_WEAKREF_FLAG: return "weak reference flag";
    case asBEHAVE_TEMPLATE_CALLBACK: return "template callback";
    case asBEHAVE_GETREFCOUNT: return "reference count";
    case asBEHAVE_SETGCFLAG: return "set collector flag";
    case asBEHAVE_GETGCFLAG: return "collector flag";
    case asBEHAVE_ENUMREFS: return "enumerate references";
    case asBEHAVE_RELEASEREFS: return "release references";
    default: return "behaviour";
    }
}

// A method is prefixed with its type's plain name, without the type's namespace; a namespace is
// used only where there is no object type. Guards and listings both take their names from here, so
// receivedNativeOutcome is asked about the same name in both places.
std::string qualifiedName(const asIScriptFunction& f)
{
    std::string name;
    if (const asITypeInfo* type = f.GetObjectType())
        name = std::string(type->GetName()) + "::";
    else if (const char* space = f.GetNamespace(); space && *space)
        name = std::string(space) + "::";
    return name + f.GetName();
}

// Every function the engine holds for scripts to call, with its declaration
// when Declarations (the walks that only look up ids make none).
template <bool Declarations, typename Visit>
void forEachFunction(asIScriptEngine* engine, Visit&& visit)
{
    auto declare = [](asIScriptFunction& f, const std::string& before, bool objectName) {
        if constexpr (Declarations)
            return before + f.GetDeclaration(objectName, true, false);
        else
            return std::string();
    };
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
        if (asIScriptFunction* f = engine->GetGlobalFunctionByIndex(i))
            visit(*f, declare(*f, "", true));
    for (asUINT t = 0; t < engine->GetObjectTypeCount(); ++t) {
        asITypeInfo* type = engine->GetObjectTypeByIndex(t);
        if (!type)
            continue;
        const std::string typeName = Declarations ? type->GetName() : "";
        for (asUINT i = 0; i < type->GetFactoryCount(); ++i)
            if (asIScriptFunction* f = type->GetFactoryByIndex(i))
                visit(*f, declare(*f, typeName + " factory: ", false));
        for (asUINT i = 0; i < type->GetBehaviourCount(); ++i) {
            // Overwritten by GetBehaviourByIndex with the behaviour found, which then picks the
            // label.
            asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
            if (asIScriptFunction* f = type->GetBehaviourByIndex(i, &behaviour))
                visit(*f, declare(*f, typeName + " " + behaviourName(behaviour) + ": ", false));
        }
        for (asUINT i = 0; i < type->GetMethodCount(); ++i)
            if (asIScriptFunction* f = type->GetMethodByIndex(i, false))
                visit(*f, declare(*f, "", true));
    }
}

// Gives everything registered since the last sweep that has no kind the
// kind. Only what is new is walked: a start registers some 2,500 natives
// through a hundred scopes.
void sweep(asIScriptEngine* engine, Registry& registry, NativeKind kind)
{
    // emplace does nothing when the id is already known. That is what keeps a kind set directly, a
    // guard, or the kind of an earlier sweep from being overwritten.
    auto give = [&](asIScriptFunction* f) {
        if (f)
            registry.functions.emplace(f->GetId(), FunctionKind{kind, false});
    };
    const asUINT globals = engine->GetGlobalFunctionCount();
    for (asUINT i = registry.globalsSeen; i < globals; ++i)
        give(engine->GetGlobalFunctionByIndex(i));
    registry.globalsSeen = globals;
    for (asUINT t = 0; t < engine->GetObjectTypeCount(); ++t) {
        asITypeInfo* type = engine->GetObjectTypeByIndex(t);
        if (!type)
            continue;
        // A type met for the first time starts with zero counts, so all it has is walked.
        TypeSeen& seen = registry.types[type];
        const asUINT factories = type->GetFactoryCount();
        for (asUINT i = seen.factories; i < factories; ++i)
            give(type->GetFactoryByIndex(i));
        seen.factories = factories;
        // A new behaviour may sit between old ones, so a changed count means offering the whole
        // list again. If it goes from 3 to 4, all four are offered and the three known ones keep
        // their kinds.
        const asUINT behaviours = type->GetBehaviourCount();
        if (behaviours != seen.behaviours)
            for (asUINT i = 0; i < behaviours; ++i)
                give(type->GetBehaviourByIndex(i, nullptr));
        seen.behaviours = behaviours;
        const asUINT methods = type->GetMethodCount();
        for (asUINT i = seen.methods; i < methods; ++i)
            give(type->GetMethodByIndex(i, false));
        seen.methods = methods;
    }
    // Slots already filled by setNativePropertyKind are skipped below, so a property's own kind
    // wins over the scope's.
    const asUINT count = engine->GetGlobalPropertyCount();
    if (registry.properties.size() < count)
        registry.properties.resize(count);
    for (asUINT i = registry.propertiesSeen; i < count; ++i)
        if (!registry.properties[i])
            registry.properties[i] = kind;
    registry.propertiesSeen = count;
}

} // namespace

namespace nativekinds {

// Returns the id unchanged on every path, so the registering caller still sees the engine's own
// result. On a failed registration the record is left untouched.
int recordGuard(asIScriptEngine* engine, int id, NativeKind kind, GuardRecord& record)
{
    if (id < 0 || !engine)
        return id;
    asIScriptFunction* f = engine->GetFunctionById(id);
    if (!f)
        return id;
    // Assigned rather than emplaced, so the guard's kind holds even if the id was recorded before.
    // The enclosing scope's later sweep then finds the id known.
    registryOf(engine).functions[id] = FunctionKind{kind, true};
    record.name = qualifiedName(*f);
    record.kind = kind;
    // Decided once at registration, so the thunk only tests a flag on each call instead of
    // consulting the rules.
    record.refused = receivedNativeOutcome(kind, record.name) == ReceivedScriptOutcome::Refused;
    // A new engine's received code is said of anew.
    record.line = RateBoundedLine{};
    return id;
}

// Only prints; the thunk that calls this goes on to return the default value.
void refuse(GuardRecord& record)
{
    record.line.print(ConsoleColour::WARNING, receivedNativeRefusalText(record.kind, record.name));
}

} // namespace nativekinds

NativeKindScope::NativeKindScope(asIScriptEngine* engine, NativeKind kind) : engine(engine), kind(kind)
{
    if (!engine)
        return;
    Registry& registry = registryOf(engine);
    // Sweeps for the enclosing scope before the new kind goes on the stack. If scope A registers
    // f, scope B opens, registers g and closes, and A then registers h, f and h get A's kind and g
    // gets B's.
    if (!registry.scopes.empty())
        sweep(engine, registry, registry.scopes.back());
    registry.scopes.push_back(kind);
}

// The engine must still be alive here, and scopes must close in the reverse order of opening,
// since the last entry of the stack is popped whichever scope is closing.
NativeKindScope::~NativeKindScope()
{
    if (!engine)
        return;
    Registry& registry = registryOf(engine);
    sweep(engine, registry, kind);
    if (!registry.scopes.empty())
        registry.scopes.pop_back();
}

// Overwrites what is recorded for the id, so it works both before and after a sweep. The guarded
// mark is cleared with it.
void setNativeKind(asIScriptEngine* engine, int functionId, NativeKind kind)
{
    if (engine && functionId >= 0 && engine->GetFunctionById(functionId))
        registryOf(engine).functions[functionId] = FunctionKind{kind, false};
}

void setNativePropertyKind(asIScriptEngine* engine, int index, NativeKind kind)
{
    // A negative index, as a failed registration returns, is ignored; it has to be tested before
    // the cast to unsigned.
    if (!engine || index < 0 || asUINT(index) >= engine->GetGlobalPropertyCount())
        return;
    Registry& registry = registryOf(engine);
    // The slots below the index stay empty for the next sweep to fill: index 7 on an empty vector
    // makes eight slots, with 0 to 6 still without a kind.
    if (registry.properties.size() <= size_t(index))
        registry.properties.resize(size_t(index) + 1);
    registry.properties[size_t(index)] = kind;
}

std::vector<NativeEntry> listNatives(asIScriptEngine* engine)
{
    std::vector<NativeEntry> natives;
    if (!engine)
        return natives;
    const Registry& registry = registryOf(engine);
    forEachFunction<true>(engine, [&](asIScriptFunction& f, const std::string& declaration) {
        NativeEntry entry;
        entry.declaration = declaration;
        entry.name = qualifiedName(f);
        // A function missing from the registry is still listed, with hasKind false, which is how
        // nativesWithoutKind finds it.
        if (auto known = registry.functions.find(f.GetId()); known != registry.functions.end()) {
            entry.hasKind = true;
            entry.kind = known->second.kind;
            entry.guarded = known->second.guarded;
        }
        natives.push_back(std::move(entry));
    });
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i) {
        const char* name = nullptr;
        const char* space = nullptr;
        int typeId = 0;
        bool constant = false;
        if (engine->GetGlobalPropertyByIndex(i, &name, &space, &typeId, &constant) < 0 || !name)
            continue;
        NativeEntry entry;
        entry.property = true;
        entry.name = (space && *space ? std::string(space) + "::" : std::string()) + name;
        entry.declaration = std::string(constant ? "const " : "") + engine->GetTypeDeclaration(typeId, true) + " " +
                            entry.name;
        // The vector can be shorter than the engine's list when properties were registered after
        // the last sweep, so the bound is checked first.
        if (i < registry.properties.size() && registry.properties[i]) {
            entry.hasKind = true;
            entry.kind = *registry.properties[i];
        }
        natives.push_back(std::move(entry));
    }
    return natives;
}

std::vector<NativeEntry> nativesWithoutKind(asIScriptEngine* engine)
{
    std::vector<NativeEntry> found;
    for (NativeEntry& entry : listNatives(engine))
        if (!entry.hasKind)
            found.push_back(std::move(entry));
    return found;
}

// The outcome is worked out again from the kind and name, because a native without a guard has no
// GuardRecord to ask. Properties are left out, since guards wrap calls only.
std::vector<NativeEntry> refusedNativesWithoutGuard(asIScriptEngine* engine)
{
    std::vector<NativeEntry> found;
    for (NativeEntry& entry : listNatives(engine))
        if (entry.hasKind && !entry.property && !entry.guarded &&
            receivedNativeOutcome(entry.kind, entry.name) == ReceivedScriptOutcome::Refused)
            found.push_back(std::move(entry));
    return found;
}

std::string nativeKindsListing(asIScriptEngine* engine)
{
    std::string text = "| native | kind |\n|---|---|\n";
    for (const NativeEntry& entry : listNatives(engine)) {
        // A copy, because escaping changes the text. A bar at position 5 becomes a backslash at 5
        // and the bar at 6, so the search resumes at 7 and does not meet the same bar again.
        std::string declaration = entry.declaration;
        // A declaration's "|" (opBitOr's name) would end the table's cell.
        for (size_t at = declaration.find('|'); at != std::string::npos; at = declaration.find('|', at + 2))
            declaration.replace(at, 1, "\\|");
        text += "| `" + declaration + "` | " + (entry.hasKind ? nativeKindName(entry.kind) : "none") + " |\n";
    }
    return text;
}
