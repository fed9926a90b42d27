#include "script/ScriptString.h"

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/NumberText.h"
#include "script/ScriptExceptions.h"
#include "script/ScriptLibraryMemory.h"

using namespace AngelScript;

namespace {

// ---- The constant factory -------------------------------------------------

// Literal texts are shared: one std::string per distinct text for as
// long as any compiled code holds it. The map is node-based, so the address of
// a key (which is what the engine holds) never moves.
class CStringConstantFactory : public asIStringFactory
{
public:
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        auto [it, inserted] = constants.try_emplace(std::string(data, length), 0u);
        ++it->second;
        return &it->first;
    }

    int ReleaseStringConstant(const void* str) override
    {
        if (!str)
            return -1;
        auto it = constants.find(*static_cast<const std::string*>(str));
        if (it == constants.end())
            return -1;
        if (--it->second == 0)
            constants.erase(it);
        return 0;
    }

    int GetRawStringData(const void* str, char* data, asUINT* length) const override
    {
        if (!str)
            return -1;
        const std::string& s = *static_cast<const std::string*>(str);
        if (length)
            *length = static_cast<asUINT>(s.size());
        if (data)
            std::memcpy(data, s.data(), s.size());
        return 0;
    }

    ~CStringConstantFactory() override = default;

    std::unordered_map<std::string, asUINT> constants;
};

CStringConstantFactory* g_stringFactory = nullptr;

// At exit the factory goes when no compiled code holds a constant any more.
struct StringFactoryCleanup
{
    ~StringFactoryCleanup()
    {
        if (g_stringFactory && g_stringFactory->constants.empty()) {
            delete g_stringFactory;
            g_stringFactory = nullptr;
        }
    }
} g_stringFactoryCleanup;

// ---- The "C" locale for number texts ----------------------------------------

locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Makes the "C" locale this thread's locale for its lifetime.
struct CLocaleScope
{
    CLocaleScope() : previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
    locale_t previous;
};

// ---- Texts with buffers of their own ------------------------------------------------------------

// A counted text carries its note in its own buffer: the last 8 bytes of the
// buffer's room (past the text and its end, which a counted text keeps
// kScriptTextNoteBytes bytes clear of) hold a word made of the buffer's
// address and a key of this process. The note goes where the
// buffer goes (moved, swapped or copied bit for bit as an array element),
// costs no table, and is read back in constant time; a buffer no script
// operation counted (a native's text) holds no such word, and one whose
// tail was written over since is no longer counted, so that nothing is ever
// given back twice or without having been taken.
const std::uint64_t g_textNoteKey = [] {
    std::uint64_t key = 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&key);
    key ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0xBF58476D1CE4E5B9ull;
    return key | 1u;
}();
std::size_t g_longTextBytes = 0;

// The texts' share of the budget is taken a step at a time: room taken
// ahead (counted as held) that texts made take from and texts gone give
// back to, so that a text made and dropped costs a subtraction and an
// addition, not a call into the budget each. At most two steps are kept
// ahead; near the budget each text is taken on its own (the refusal as
// before).
constexpr std::size_t kTextRoomStep = std::size_t(16) << 10;
thread_local std::size_t t_textRoom = 0;

[[gnu::noinline]] bool refillTextRoom(std::size_t bytes)
{
    const std::size_t budget = scriptMemoryBudget();
    const std::size_t want = bytes - t_textRoom + kTextRoomStep;
    if (budget == 0 || scriptMemoryHeld() + want <= budget) {
        adjustScriptMemory(static_cast<long long>(want));
        t_textRoom += want;
        return true;
    }
    if (!takeScriptMemory(bytes, "a text"))
        return false;
    t_textRoom += bytes;
    return true;
}

// Whether the room holds `bytes` more (taken from the budget if not).
inline bool textRoomFor(std::size_t bytes) { return bytes <= t_textRoom || refillTextRoom(bytes); }

inline void takeTextRoom(std::size_t bytes)
{
    if (bytes <= t_textRoom) {
        t_textRoom -= bytes;
        return;
    }
    adjustScriptMemory(static_cast<long long>(bytes - t_textRoom));
    t_textRoom = 0;
}

inline void giveBackTextRoom(std::size_t bytes)
{
    t_textRoom += bytes;
    if (t_textRoom > 2 * kTextRoomStep) {
        giveBackScriptMemory(t_textRoom - kTextRoomStep);
        t_textRoom = kTextRoomStep;
    }
}

// A buffer's room changes only with the buffer, so its address names both.
inline std::uint64_t textNoteWord(const char* buffer, std::size_t)
{
    return g_textNoteKey ^ reinterpret_cast<std::uintptr_t>(buffer);
}

// Where the note lies in a buffer of that room (its last 8 bytes, the end's
// byte included).
inline char* textNoteAt(std::string& text) { return text.data() + text.capacity() + 1 - kScriptTextNoteBytes; }

inline bool textIsNoted(std::string& text)
{
    std::uint64_t word;
    std::memcpy(&word, textNoteAt(text), sizeof word);
    return word == textNoteWord(text.data(), text.capacity());
}

inline std::size_t scriptTextBufferBytes(const std::string& text) { return text.capacity() + 1; }

// Notes a text whose buffer is new and has room for the note (noted by
// nothing yet).
inline void noteNewText(std::string& text)
{
    const std::uint64_t word = textNoteWord(text.data(), text.capacity());
    std::memcpy(textNoteAt(text), &word, sizeof word);
    const std::size_t bytes = scriptTextBufferBytes(text);
    takeTextRoom(bytes);
    g_longTextBytes += bytes;
}

inline void forgetScriptText(std::string& text)
{
    if (text.capacity() < kScriptLongText || !textIsNoted(text))
        return;
    const std::uint64_t none = 0;
    std::memcpy(textNoteAt(text), &none, sizeof none);
    const std::size_t bytes = scriptTextBufferBytes(text);
    giveBackTextRoom(bytes);
    g_longTextBytes -= bytes;
}

// A text of `length` bytes starts with room for its note when it takes a
// buffer, so that noting it takes no second buffer.
inline void roomForText(std::string& text, std::size_t length)
{
    if (length >= kScriptLongText)
        text.reserve(length + kScriptTextNoteBytes);
}

// Notes the string again once an edit is over, whatever way it ends.
struct ScriptTextEdit
{
    explicit ScriptTextEdit(std::string* text) : text(text) { forgetScriptText(*text); }
    ~ScriptTextEdit() { noteScriptText(*text); }
    ScriptTextEdit(const ScriptTextEdit&) = delete;
    ScriptTextEdit& operator=(const ScriptTextEdit&) = delete;
    std::string* text;
};

// A text made for a script: counted once it is made.
std::string countedScriptText(std::string&& text)
{
    noteScriptText(text);
    return std::move(text);
}

// The two texts one after the other, made with room for the note.
std::string joinedText(const std::string& first, const std::string& second)
{
    std::string text;
    roomForText(text, first.size() + second.size());
    text.append(first).append(second);
    noteScriptText(text);
    return text;
}

// ---- Behaviours and operators ---------------------------------------------

void construct(std::string* self) { new (self) std::string(); }
void copyConstruct(const std::string& other, std::string* self)
{
    if (!admitScriptText(other.size())) {
        new (self) std::string();
        return;
    }
    if (other.size() < kScriptLongText) {
        new (self) std::string(other);
        return;
    }
    new (self) std::string();
    self->reserve(other.size() + kScriptTextNoteBytes);
    self->append(other);
    // The copy's buffer was made with room for its count's note.
    noteNewText(*self);
}
void destruct(std::string* self)
{
    forgetScriptText(*self);
    self->~basic_string();
}

std::string& assign(const std::string& other, std::string* self)
{
    if (other.size() > self->capacity() && !admitScriptText(other.size()))
        return *self;
    ScriptTextEdit edit(self);
    if (other.size() + kScriptTextNoteBytes > self->capacity())
        roomForText(*self, other.size());
    return *self = other;
}
std::string& addAssign(const std::string& other, std::string* self)
{
    const std::size_t length = self->size() + other.size();
    if (length > self->capacity() && !admitScriptText(length))
        return *self;
    ScriptTextEdit edit(self);
    return *self += other;
}
bool equals(const std::string& other, const std::string* self) { return *self == other; }

int compare(const std::string& other, const std::string* self)
{
    std::size_t n = self->size() < other.size() ? self->size() : other.size();
    int c = n ? std::memcmp(self->data(), other.data(), n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (self->size() == other.size())
        return 0;
    return self->size() < other.size() ? -1 : 1;
}

std::string add(const std::string& other, const std::string* self)
{
    if (!admitScriptText(self->size() + other.size()))
        return std::string();
    return joinedText(*self, other);
}
void resize(asUINT n, std::string* self)
{
    if (n > self->capacity() && !admitScriptText(n))
        return;
    ScriptTextEdit edit(self);
    self->resize(n);
}
asUINT length(const std::string* self) { return static_cast<asUINT>(self->size()); }
bool isEmpty(const std::string* self) { return self->empty(); }

unsigned char* charAt(asUINT i, std::string* self)
{
    if (i >= self->size()) {
        raiseScriptException("Out of range");
        return nullptr;
    }
    return reinterpret_cast<unsigned char*>(&(*self)[i]);
}

// ---- Number conversions ---------------------------------------------------

std::string numberText(double v) { return generalNumberText(v); }
std::string numberText(float v) { return generalNumberText(v); }
std::string numberText(asINT64 v) { return std::to_string(v); }
std::string numberText(asQWORD v) { return std::to_string(v); }
std::string numberText(bool v) { return v ? "true" : "false"; }

template <typename T>
std::string& assignNumber(T v, std::string* self)
{
    ScriptTextEdit edit(self);
    return *self = numberText(v);
}
template <typename T>
std::string& addAssignNumber(T v, std::string* self)
{
    const std::string number = numberText(v);
    const std::size_t length = self->size() + number.size();
    if (length > self->capacity() && !admitScriptText(length))
        return *self;
    ScriptTextEdit edit(self);
    return *self += number;
}
template <typename T>
std::string addNumber(T v, const std::string* self)
{
    const std::string number = numberText(v);
    if (!admitScriptText(self->size() + number.size()))
        return std::string();
    return joinedText(*self, number);
}
template <typename T>
std::string addNumberReversed(T v, const std::string* self)
{
    std::string number = numberText(v);
    if (!admitScriptText(self->size() + number.size()))
        return std::string();
    return joinedText(number, *self);
}

template <typename T>
void registerNumberConversions(asIScriptEngine* engine, const char* typeName)
{
    std::string t = typeName;
    engine->RegisterObjectMethod("string", ("string &opAssign(" + t + ")").c_str(),
                                 asFUNCTION(assignNumber<T>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", ("string &opAddAssign(" + t + ")").c_str(),
                                 asFUNCTION(addAssignNumber<T>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", ("string opAdd(" + t + ") const").c_str(),
                                 asFUNCTION(addNumber<T>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", ("string opAdd_r(" + t + ") const").c_str(),
                                 asFUNCTION(addNumberReversed<T>), asCALL_CDECL_OBJLAST);
}

// ---- Substrings, search and editing ---------------------------------------

int position(std::size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }
std::size_t backwardStart(int start) { return start < 0 ? std::string::npos : static_cast<std::size_t>(start); }

std::string substr(asUINT start, int count, const std::string* self)
{
    if (count == 0 || start >= self->size())
        return std::string();
    const std::size_t length = std::min<std::size_t>(self->size() - start, count < 0 ? std::string::npos : std::size_t(count));
    if (!admitScriptText(length))
        return std::string();
    std::string text;
    roomForText(text, length);
    text.append(*self, start, length);
    noteScriptText(text);
    return text;
}

int findFirst(const std::string& sub, asUINT start, const std::string* self) { return position(self->find(sub, start)); }
int findFirstOf(const std::string& set, asUINT start, const std::string* self) { return position(self->find_first_of(set, start)); }
int findFirstNotOf(const std::string& set, asUINT start, const std::string* self) { return position(self->find_first_not_of(set, start)); }
int findLast(const std::string& sub, int start, const std::string* self) { return position(self->rfind(sub, backwardStart(start))); }
int findLastOf(const std::string& set, int start, const std::string* self) { return position(self->find_last_of(set, backwardStart(start))); }
int findLastNotOf(const std::string& set, int start, const std::string* self) { return position(self->find_last_not_of(set, backwardStart(start))); }

// A position past the end throws std::out_of_range, which the engine turns into
// a script exception.
void insert(asUINT pos, const std::string& other, std::string* self)
{
    const std::size_t length = self->size() + other.size();
    if (length > self->capacity() && !admitScriptText(length))
        return;
    ScriptTextEdit edit(self);
    self->insert(pos, other);
}
void erase(asUINT pos, int count, std::string* self)
{
    self->erase(pos, count < 0 ? std::string::npos : static_cast<std::size_t>(count));
}

// ---- Formatting and parsing (generic calling convention) -------------------

// Limits keep a rendering allocation sane; texts within them come back whole.
constexpr asUINT kMaxFormatWidth = 1u << 16;

std::string formatFlags(const std::string& options)
{
    std::string fmt = "%";
    if (options.find('l') != std::string::npos) fmt += '-';
    if (options.find('+') != std::string::npos) fmt += '+';
    if (options.find(' ') != std::string::npos) fmt += ' ';
    if (options.find('0') != std::string::npos) fmt += '0';
    return fmt;
}

template <typename... Args>
std::string render(const std::string& format, Args... args)
{
    CLocaleScope locale;
    int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n <= 0)
        return std::string();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format.c_str(), args...);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string formatInteger(asQWORD bits, const std::string& options, asUINT width, bool isSigned)
{
    std::string fmt = formatFlags(options) + "*l";
    if (options.find('h') != std::string::npos) fmt += 'x';
    else if (options.find('H') != std::string::npos) fmt += 'X';
    else fmt += isSigned ? 'd' : 'u';
    int w = static_cast<int>(width < kMaxFormatWidth ? width : kMaxFormatWidth);
    if (isSigned && fmt.back() == 'd')
        return render(fmt, w, static_cast<long>(static_cast<asINT64>(bits)));
    return render(fmt, w, static_cast<unsigned long>(bits));
}

void formatIntGeneric(asIScriptGeneric* gen)
{
    asQWORD val = gen->GetArgQWord(0);
    const std::string* options = static_cast<const std::string*>(gen->GetArgObject(1));
    asUINT width = gen->GetArgDWord(2);
    new (gen->GetAddressOfReturnLocation()) std::string(countedScriptText(formatInteger(val, *options, width, true)));
}

void formatUIntGeneric(asIScriptGeneric* gen)
{
    asQWORD val = gen->GetArgQWord(0);
    const std::string* options = static_cast<const std::string*>(gen->GetArgObject(1));
    asUINT width = gen->GetArgDWord(2);
    new (gen->GetAddressOfReturnLocation()) std::string(countedScriptText(formatInteger(val, *options, width, false)));
}

void formatFloatGeneric(asIScriptGeneric* gen)
{
    double val = gen->GetArgDouble(0);
    const std::string& options = *static_cast<const std::string*>(gen->GetArgObject(1));
    asUINT width = gen->GetArgDWord(2);
    asUINT precision = gen->GetArgDWord(3);
    std::string fmt = formatFlags(options) + "*.*";
    if (options.find('e') != std::string::npos) fmt += 'e';
    else if (options.find('E') != std::string::npos) fmt += 'E';
    else fmt += 'f';
    int w = static_cast<int>(width < kMaxFormatWidth ? width : kMaxFormatWidth);
    int p = static_cast<int>(precision < kMaxFormatWidth ? precision : kMaxFormatWidth);
    new (gen->GetAddressOfReturnLocation()) std::string(countedScriptText(render(fmt, w, p, val)));
}

int digitValue(char c, asUINT base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

asQWORD parseDigits(const char* p, asUINT base, const char** end)
{
    asQWORD value = 0;
    int d;
    while ((d = digitValue(*p, base)) >= 0) {
        value = value * base + static_cast<asQWORD>(d);
        ++p;
    }
    *end = p;
    return value;
}

void setByteCount(asIScriptGeneric* gen, int arg, asUINT count)
{
    if (asUINT* out = static_cast<asUINT*>(gen->GetArgAddress(arg)))
        *out = count;
}

void parseIntGeneric(asIScriptGeneric* gen)
{
    const std::string& text = *static_cast<const std::string*>(gen->GetArgObject(0));
    asUINT base = gen->GetArgDWord(1);
    asINT64 result = 0;
    asUINT count = 0;
    if (base == 10 || base == 16) {
        const char* start = text.c_str();
        const char* p = start;
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }
        asQWORD value = parseDigits(p, base, &p);
        result = static_cast<asINT64>(negative ? (~value + 1) : value);
        count = static_cast<asUINT>(p - start);
    }
    setByteCount(gen, 2, count);
    gen->SetReturnQWord(static_cast<asQWORD>(result));
}

void parseUIntGeneric(asIScriptGeneric* gen)
{
    const std::string& text = *static_cast<const std::string*>(gen->GetArgObject(0));
    asUINT base = gen->GetArgDWord(1);
    asQWORD result = 0;
    asUINT count = 0;
    if (base == 10 || base == 16) {
        const char* start = text.c_str();
        const char* p = start;
        result = parseDigits(p, base, &p);
        count = static_cast<asUINT>(p - start);
    }
    setByteCount(gen, 2, count);
    gen->SetReturnQWord(result);
}

void parseFloatGeneric(asIScriptGeneric* gen)
{
    const std::string& text = *static_cast<const std::string*>(gen->GetArgObject(0));
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod_l with the "C" locale: the process locale never changes the result.
    double value = strtod_l(start, &end, cLocale());
    if (end == start)
        value = 0;
    setByteCount(gen, 1, static_cast<asUINT>(end - start));
    gen->SetReturnDouble(value);
}

} // namespace

bool admitScriptText(std::size_t length)
{
    return length < kScriptLongText || textRoomFor(length + 1 + kScriptTextNoteBytes);
}

void noteScriptText(std::string& text)
{
    if (text.capacity() < kScriptLongText || textIsNoted(text))
        return;
    // The note needs the buffer's last bytes clear of the text and its end.
    if (text.size() + kScriptTextNoteBytes > text.capacity())
        text.reserve(text.size() + kScriptTextNoteBytes);
    const std::uint64_t word = textNoteWord(text.data(), text.capacity());
    std::memcpy(textNoteAt(text), &word, sizeof word);
    const std::size_t bytes = scriptTextBufferBytes(text);
    takeTextRoom(bytes);
    g_longTextBytes += bytes;
}

std::size_t scriptLongTextBytes() { return g_longTextBytes; }

unsigned stringConstantCount()
{
    return g_stringFactory ? static_cast<unsigned>(g_stringFactory->constants.size()) : 0u;
}

void RegisterStringBindings(asIScriptEngine* engine)
{
    // 8-byte alignment: the engine would otherwise place strings on its 4-byte
    // aligned stack slots, which std::string does not allow.
    engine->RegisterObjectType("string", sizeof(std::string), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK | asOBJ_APP_CLASS_ALIGN8);
    if (!g_stringFactory)
        g_stringFactory = new CStringConstantFactory();
    engine->RegisterStringFactory("string", g_stringFactory);

    engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(construct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f(const string &in)", asFUNCTION(copyConstruct), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("string", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(destruct), asCALL_CDECL_OBJLAST);

    engine->RegisterObjectMethod("string", "string &opAssign(const string &in)", asFUNCTION(assign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "string &opAddAssign(const string &in)", asFUNCTION(addAssign), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "bool opEquals(const string &in) const", asFUNCTION(equals), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int opCmp(const string &in) const", asFUNCTION(compare), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "string opAdd(const string &in) const", asFUNCTION(add), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "void resize(uint)", asFUNCTION(resize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "uint get_length() const", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "void set_length(uint)", asFUNCTION(resize), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "bool isEmpty() const", asFUNCTION(isEmpty), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "uint8 &opIndex(uint)", asFUNCTION(charAt), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "const uint8 &opIndex(uint) const", asFUNCTION(charAt), asCALL_CDECL_OBJLAST);

    registerNumberConversions<double>(engine, "double");
    registerNumberConversions<float>(engine, "float");
    registerNumberConversions<asINT64>(engine, "int64");
    registerNumberConversions<asQWORD>(engine, "uint64");
    registerNumberConversions<bool>(engine, "bool");

    engine->RegisterObjectMethod("string", "string substr(uint start = 0, int count = -1) const", asFUNCTION(substr), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findFirst(const string &in, uint start = 0) const", asFUNCTION(findFirst), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findFirstOf(const string &in, uint start = 0) const", asFUNCTION(findFirstOf), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findFirstNotOf(const string &in, uint start = 0) const", asFUNCTION(findFirstNotOf), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findLast(const string &in, int start = -1) const", asFUNCTION(findLast), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findLastOf(const string &in, int start = -1) const", asFUNCTION(findLastOf), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int findLastNotOf(const string &in, int start = -1) const", asFUNCTION(findLastNotOf), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "void insert(uint pos, const string &in other)", asFUNCTION(insert), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "void erase(uint pos, int count = -1)", asFUNCTION(erase), asCALL_CDECL_OBJLAST);

    engine->RegisterGlobalFunction("string formatInt(int64 val, const string &in options = \"\", uint width = 0)", asFUNCTION(formatIntGeneric), asCALL_GENERIC);
    engine->RegisterGlobalFunction("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)", asFUNCTION(formatUIntGeneric), asCALL_GENERIC);
    engine->RegisterGlobalFunction("string formatFloat(double val, const string &in options = \"\", uint width = 0, uint precision = 0)", asFUNCTION(formatFloatGeneric), asCALL_GENERIC);
    engine->RegisterGlobalFunction("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION(parseIntGeneric), asCALL_GENERIC);
    engine->RegisterGlobalFunction("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION(parseUIntGeneric), asCALL_GENERIC);
    engine->RegisterGlobalFunction("double parseFloat(const string &in, uint &out byteCount = 0)", asFUNCTION(parseFloatGeneric), asCALL_GENERIC);

    engine->RegisterObjectMethod("string", "uint size() const", asFUNCTION(length), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "bool empty() const", asFUNCTION(isEmpty), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int find(const string &in, uint start = 0) const", asFUNCTION(findFirst), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("string", "int rfind(const string &in, int start = -1) const", asFUNCTION(findLast), asCALL_CDECL_OBJLAST);
}
