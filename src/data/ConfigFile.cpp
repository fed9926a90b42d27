/*
 * Parses text made of key, delimiter and value into a table, converts the values to typed results
 * on demand and writes the table back as text. Values are looked up by the hash of their key,
 * while a separate list keeps the key texts that writing needs. Parsing and adding both end in
 * store, which together with remove and clearContents keeps the running estimate of held bytes in
 * step with the contents. Single-value reads throw when the key is absent; list reads return
 * false, and the read-or-add forms put in the default.
 */
#include "data/ConfigFile.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

#include <fmt/format.h>

#include "app/TempFiles.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/NameHash.h"

// A script may read a missing file every tick: said at once for a file not
// said of lately, the repeats a few a second.
void printConfigFileNotFound(const std::string& name)
{
    // Going through c_str() cuts the name at its first NUL, so the printed line ends where the
    // system's view of the path does.
    printNamedLineASecond("config file not found", name, ConsoleColour::WARNING,
                          "Config file not found '" + std::string(name.c_str()) + "'");
}

namespace {

// Formatted stream extraction in the classic locale: leading whitespace is
// skipped, the number stops at the first character that cannot continue it,
// no number gives 0 and a number out of range gives the type's limit.
template <typename T>
T extract(const std::string& text)
{
    std::istringstream in(text);
    // A new stream takes the global locale, under which 1.5 might need a comma or digits might be
    // grouped.
    in.imbue(std::locale::classic());
    // On empty or blank text the extraction fails before it stores anything, so this initial zero
    // is the result.
    T value{};
    in >> value;
    return value;
}

// Text without a NUL comes back whole.
std::string upToNul(const std::string& text)
{
    size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

ConfigFile::ConfigFile() = default;

// The markers must be set before Parse runs, which the initialiser list ensures. A file that
// cannot be opened still yields a usable, empty object with failed set.
ConfigFile::ConfigFile(const std::string& fileName_, const std::string& delimiter_, const std::string& commentMarker_,
                       const std::string& endMarker_)
    : fileName(fileName_), delimiter(delimiter_), commentMarker(commentMarker_), endMarker(endMarker_)
{
    std::ifstream in(fileName);
    if (!in.is_open()) {
        failed = true;
        printConfigFileNotFound(fileName);
        return;
    }
    Parse(in);
    failed = false;
}

namespace {
// Shared by all config objects; while it is null, destructors report nothing.
void (*g_configGiveBack)(std::size_t bytes) = nullptr;
// A value's entry in the table and a key's in the list, beside their texts.
constexpr std::size_t kConfigValueEntryBytes = 48;
constexpr std::size_t kConfigKeyEntryBytes = 32;
// Estimates the heap room of a text. Up to 15 bytes count as nothing, as common library strings
// keep short texts inside the object; longer ones count with their terminator: 15 bytes give 0, 16
// give 17.
std::size_t configTextBytes(const std::string& text) { return text.size() > 15 ? text.size() + 1 : 0; }
} // namespace

void ConfigFile::setGiveBack(void (*giveBack)(std::size_t bytes)) { g_configGiveBack = giveBack; }

// Gives back the bytes recorded in counted, which is separate from heldBytes: store and remove
// change heldBytes only, so the two may differ.
ConfigFile::~ConfigFile()
{
    if (counted.bytes && g_configGiveBack)
        g_configGiveBack(counted.bytes);
}

// Swapping with fresh containers frees their memory, where clear() could keep the capacity and
// make a heldBytes of 0 untrue. File name, markers and the failed flag stay.
void ConfigFile::clearContents()
{
    tsl::robin_map<u32, std::string>().swap(values);
    std::vector<std::string>().swap(keyOrder);
    heldBytes = 0;
}

// heldBytes travels with the contents it describes. The reference count and counted belong to the
// object itself and stay, as does the memory of the last missing key.
void ConfigFile::swapContents(ConfigFile& other)
{
    fileName.swap(other.fileName);
    delimiter.swap(other.delimiter);
    commentMarker.swap(other.commentMarker);
    endMarker.swap(other.endMarker);
    values.swap(other.values);
    keyOrder.swap(other.keyOrder);
    std::swap(heldBytes, other.heldBytes);
    std::swap(failed, other.failed);
}

// Copies the same fields that swapContents trades. The target keeps its own reference count and
// counted bytes, since its handles and its charge do not change with the contents.
ConfigFile& ConfigFile::operator=(const ConfigFile& other)
{
    if (this == &other)
        return *this;
    fileName = other.fileName;
    delimiter = other.delimiter;
    commentMarker = other.commentMarker;
    endMarker = other.endMarker;
    values = other.values;
    keyOrder = other.keyOrder;
    heldBytes = other.heldBytes;
    failed = other.failed;
    return *this;
}

// ---------------------------------------------------------------------------
// Text

bool ConfigFile::ReadFile(const std::string& path)
{
    // If the file cannot be opened, the earlier contents and file name are kept and only failed
    // changes.
    std::ifstream in(path);
    if (!in.is_open()) {
        failed = true;
        printConfigFileNotFound(path);
        return false;
    }
    // Nothing is cleared first, so a second file adds to what is held, and a key already present
    // arrives with an exclamation mark appended.
    Parse(in);
    failed = false;
    fileName = path;
    return true;
}

// Works one line ahead: after a line with a delimiter, further lines are joined to its value until
// a blank line, another delimiter, the end marker or the end of input. With = and #, the lines "a
// = 1;", "# note", "2" and "b = 3" store "1;", a newline and "2" under a, and 3 under b.
void ConfigFile::Parse(std::istream& in)
{
    if (!in.good())
        return;

    auto cutComment = [this](std::string& line) {
        // An empty marker would be found at position 0 and erase every line.
        if (commentMarker.empty())
            return;
        size_t at = line.find(commentMarker);
        if (at != std::string::npos)
            line.erase(at);
    };
    // An empty marker counts as never present. So an empty end marker stops nothing, while an
    // empty delimiter means that no line is stored.
    auto holds = [](const std::string& line, const std::string& marker) {
        return !marker.empty() && line.find(marker) != std::string::npos;
    };

    std::string line;
    std::string ahead; // a line read while looking for continuation lines
    // A line held in ahead is still handled after the stream has run out; otherwise the last entry
    // of a file could be lost.
    while (!ahead.empty() || !in.fail()) {
        if (!ahead.empty()) {
            line.swap(ahead);
            // The swap left the previous line here; kept, it would be parsed again.
            ahead.clear();
        } else if (!std::getline(in, line)) {
            // At the end of input getline can leave its target untouched, and the stale line would
            // then be stored a second time.
            line.clear();
        }

        cutComment(line);
        // Comments are cut first, so a commented-out end marker does not count. The marker ends
        // parsing wherever it stands in a line, even within a value, and that line is not stored.
        if (holds(line, endMarker))
            return;
        if (!holds(line, delimiter))
            continue;

        // Only the first delimiter splits: "a = b=c" gives the key a and the value "b=c".
        size_t at = line.find(delimiter);
        std::string key = line.substr(0, at);
        std::string value = line.substr(at + delimiter.size());

        // Lines without a delimiter continue the value.
        while (!in.fail()) {
            if (!std::getline(in, ahead)) {
                ahead.clear();
                break;
            }
            // Blankness is tested before comments are cut, so a blank line ends the value but a
            // line holding only a comment does not.
            std::string probe = ahead;
            trim(probe);
            if (probe.empty())
                break;
            cutComment(ahead);
            // This line starts the next entry or ends the file; it stays in ahead for the outer
            // loop to handle.
            if (holds(ahead, delimiter) || holds(ahead, endMarker))
                break;
            probe = ahead;
            trim(probe);
            // A line that was only a comment adds no line break to the value.
            if (!probe.empty())
                value += '\n';
            value += ahead;
            ahead.clear();
        }

        key = upToNul(key);
        value = upToNul(value);
        trim(key);
        trim(value);
        // The first value of a repeated key keeps the plain name. A second "a" is stored as "a!",
        // and a third also becomes "a!" and replaces the second, so the first and the last remain.
        if (values.find(NameHash(key)) != values.end())
            key += '!';
        store(key, value);
    }
}

namespace {
// The text goes into a fresh temporary beside the file, which is renamed over
// it only when every byte is written: a failed write (a full disk, the
// file-size limit) leaves the earlier file whole and no temporary behind.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    // "conf/a.cfg" splits into "conf/" and "a.cfg". The temporary has to share the folder because
    // rename cannot cross file systems.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // An empty path or one ending in a slash names no file.
    if (leaf.empty())
        return false;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + temporaryNameFor(leaf);
        // O_EXCL refuses a name that exists, links included, so nobody else's file is written
        // over. Only that refusal leads to another attempt, at most 16 in all; any other error
        // ends the write.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    // write may take only part of the text, so done moves on by what was taken. An interrupted
    // call is repeated, and a result of 0 counts as failure so the loop cannot spin. Empty text
    // skips the loop and gives an empty file.
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    // close stands first in the expression so that the descriptor is released even after a failed
    // write; it can also report a write error that surfaced late, which must stop the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
} // namespace

bool ConfigFile::WriteFile(const std::string& path) const
{
    // Makes each parent folder in turn: "a/b/c.cfg" makes "a", then "a/b". The search starts at 1
    // to pass over the slash of an absolute path. Results are ignored because the folder usually
    // exists; a folder that could not be made shows when the temporary is opened.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0775);
    return writeWholeFile(path, FileText());
}

// Lines come out in the table's own order, not in the order of the source or of keyOrder, and
// comments from the source are not kept. A value with inner line breaks is written as it is.
std::string ConfigFile::FileText() const
{
    std::ostringstream out;

    // The key text of a hash is the first key in keyOrder with that hash.
    tsl::robin_map<u32, const std::string*> keyOfHash;
    // insert leaves an existing entry alone, which is what makes the first key win. The pointers
    // refer into keyOrder, which must not change while they are used.
    for (const std::string& key : keyOrder)
        keyOfHash.insert({NameHash(key), &key});

    static const std::string noKey;
    for (const auto& [hash, value] : values) {
        auto it = keyOfHash.find(hash);
        const std::string& key = it != keyOfHash.end() ? *it->second : noKey;
        out << key << ' ' << delimiter << ' ' << value << '\n';
    }
    return out.str();
}

bool ConfigFile::exists(const std::string& key) const { return values.find(NameHash(key)) != values.end(); }

// Only the value goes. The key's text stays in keyOrder and its bytes stay counted, but FileText
// walks the values and so no longer writes it.
void ConfigFile::remove(const std::string& key)
{
    auto it = values.find(NameHash(key));
    if (it == values.end())
        return;
    // Capped at what is held, because an unsigned count would wrap round below zero.
    heldBytes -= std::min(heldBytes, kConfigValueEntryBytes + configTextBytes(it->second));
    values.erase(it);
}

void ConfigFile::add(const std::string& key, const std::string& text) { store(key, text); }

// Tells by how much store would change heldBytes, so its sums must match those in store. A new
// short key with a short value gives 32 + 48 = 80; replacing a 40-byte value with a short one
// gives 32 - 41 = -9, hence the signed result.
long long ConfigFile::storeGrowth(const std::string& key, const std::string& value) const
{
    const auto it = values.find(NameHash(key));
    const long long replaced = it != values.end() ? static_cast<long long>(configTextBytes(it->second))
                                                  : -static_cast<long long>(kConfigValueEntryBytes);
    return static_cast<long long>(configTextBytes(value) + kConfigKeyEntryBytes + configTextBytes(key)) - replaced;
}

// The pointer leads into the table and must not be used after a store or a removal, which can move
// entries.
const std::string* ConfigFile::find(const std::string& key) const
{
    auto it = values.find(NameHash(key));
    return it == values.end() ? nullptr : &it->second;
}

// Entries are told apart by hash alone, so a key whose hash is already present replaces that
// value.
void ConfigFile::store(const std::string& key, const std::string& value)
{
    const u32 hash = NameHash(key);
    auto it = values.find(hash);
    if (it != values.end()) {
        heldBytes -= std::min(heldBytes, configTextBytes(it->second));
        // The map's iterators give read-only access through ->, so a change has to go through
        // value().
        it.value() = value;
    } else {
        values.emplace(hash, value);
        heldBytes += kConfigValueEntryBytes;
    }
    // The key list names the key at every store.
    keyOrder.push_back(key);
    // The key is charged on a replacement too, since the list has just grown by one entry.
    heldBytes += configTextBytes(value) + kConfigKeyEntryBytes + configTextBytes(key);
}

void ConfigFile::trim(std::string& text)
{
    static const char* const blanks = " \t\n\v\f\r";
    // The tail is cut first; once a last non-blank character is known to exist, the search for the
    // first one cannot fail.
    size_t last = text.find_last_not_of(blanks);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(blanks));
}

// ---------------------------------------------------------------------------
// Conversions

s32 ConfigFile::string_as_s32(const std::string& text) { return extract<s32>(text); }
u32 ConfigFile::string_as_u32(const std::string& text) { return extract<u32>(text); }
s16 ConfigFile::string_as_s16(const std::string& text) { return extract<s16>(text); }
u16 ConfigFile::string_as_u16(const std::string& text) { return extract<u16>(text); }
f32 ConfigFile::string_as_f32(const std::string& text) { return extract<f32>(text); }

// Stream extraction into an 8-bit type would read one character, turning "7" into 55, so the text
// is parsed as a long and its low 8 bits kept: "300" gives 44 and "-1" gives 255.
u8 ConfigFile::string_as_u8(const std::string& text)
{
    return static_cast<u8>(static_cast<unsigned long>(std::strtol(text.c_str(), nullptr, 10)) & 0xFFu);
}

// The same 8 bits read as signed: "200" gives -56.
s8 ConfigFile::string_as_s8(const std::string& text) { return static_cast<s8>(string_as_u8(text)); }

// Whatever is not on this list is true, including empty text and "off". The text is not trimmed
// here, so " no" is true as well.
bool ConfigFile::string_as_bool(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return !(upper == "FALSE" || upper == "F" || upper == "NO" || upper == "N" || upper == "0" || upper == "NONE");
}

// ---------------------------------------------------------------------------
// Typed reads

ConfigFile::key_not_found::key_not_found(const ConfigFile& file, const std::string& key_)
    : fileName(file.fileName), key(key_)
{
    // The line is printed while the exception is built, so a caller that catches it still leaves
    // one. A key missed several times in a row is printed once, until a different key is missed.
    if (file.missedAKey && file.lastMissingKey == key)
        return;
    file.missedAKey = true;
    file.lastMissingKey = key;
    // Two missing keys read in turn every tick: a few a second.
    printNamedLineASecond("config key not found", key, ConsoleColour::WARNING,
                          "Key not found [" + std::string(key.c_str()) + "] in config file '" +
                              std::string(fileName.c_str()) + "'");
}

// The reference is into the table, so it holds only until the contents next change.
const std::string& ConfigFile::valueOrThrow(const std::string& key) const
{
    const std::string* value = find(key);
    if (!value)
        throw key_not_found(*this, key);
    return *value;
}

// Returns true or throws, never false.
bool ConfigFile::readString(std::string& out, const std::string& key) const
{
    out = valueOrThrow(key);
    return true;
}

std::string ConfigFile::read(const std::string& key) const { return valueOrThrow(key); }
// The lookup comes before the assignment, so a missing key throws with out unchanged; this holds
// for the overloads below too.
void ConfigFile::read(s32& out, const std::string& key) const { out = string_as_s32(valueOrThrow(key)); }
void ConfigFile::read(u32& out, const std::string& key) const { out = string_as_u32(valueOrThrow(key)); }
void ConfigFile::read(s16& out, const std::string& key) const { out = string_as_s16(valueOrThrow(key)); }
void ConfigFile::read(u16& out, const std::string& key) const { out = string_as_u16(valueOrThrow(key)); }
void ConfigFile::read(s8& out, const std::string& key) const { out = string_as_s8(valueOrThrow(key)); }
void ConfigFile::read(u8& out, const std::string& key) const { out = string_as_u8(valueOrThrow(key)); }
void ConfigFile::read(f32& out, const std::string& key) const { out = string_as_f32(valueOrThrow(key)); }
void ConfigFile::read(bool& out, const std::string& key) const { out = string_as_bool(valueOrThrow(key)); }

template <typename T, typename Convert>
bool ConfigFile::readList(std::vector<T>& out, const std::string& key, Convert convert) const
{
    // Items are appended to out, which is not cleared. An absent key or blank value gives false
    // with nothing added, but an empty item, as in "1;;2", gives false after 1 has been appended.
    const std::string* value = find(key);
    if (!value)
        return false;
    std::string text = *value;
    trim(text);
    if (text.empty())
        return false;

    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        trim(item);
        if (item.empty())
            return false;
        out.push_back(convert(item));
        // True when no separator was left or when it was the last character, so "1;2;" is a
        // complete list of two. The text is not empty here, so size() - 1 cannot wrap.
        if (end >= text.size() - 1)
            return true;
        size_t next = text.find_first_not_of(' ', end + 1);
        if (next == std::string::npos)
            return false;
        start = next;
    }
}

bool ConfigFile::readArray_s32(std::vector<s32>& out, const std::string& key) const
{
    return readList(out, key, string_as_s32);
}
bool ConfigFile::readArray_u32(std::vector<u32>& out, const std::string& key) const
{
    return readList(out, key, string_as_u32);
}
bool ConfigFile::readArray_s16(std::vector<s16>& out, const std::string& key) const
{
    return readList(out, key, string_as_s16);
}
bool ConfigFile::readArray_u16(std::vector<u16>& out, const std::string& key) const
{
    return readList(out, key, string_as_u16);
}
bool ConfigFile::readArray_f32(std::vector<f32>& out, const std::string& key) const
{
    return readList(out, key, string_as_f32);
}
bool ConfigFile::readArray_u8(std::vector<u8>& out, const std::string& key) const
{
    return readList(out, key, string_as_u8);
}
bool ConfigFile::readArray_s8(std::vector<s8>& out, const std::string& key) const
{
    return readList(out, key, string_as_s8);
}
bool ConfigFile::readArray_bool(std::vector<bool>& out, const std::string& key) const
{
    return readList(out, key, string_as_bool);
}
bool ConfigFile::readArray_string(std::vector<std::string>& out, const std::string& key) const
{
    // Strings are kept as trimmed text; a semicolon cannot be part of an item, as there is no way
    // to escape it.
    return readList(out, key, [](const std::string& item) { return item; });
}

bool ConfigFile::readColor(u32& out, const std::string& key) const
{
    std::vector<u8> c;
    // The number of items decides. Three are red, green and blue with a full top byte: "255;128;0"
    // gives 0xFFFF8000. With four, the first item fills the top byte: "128;255;0;0" gives
    // 0x80FF0000. For other counts out stays as it was.
    readArray_u8(c, key);
    if (c.size() == 3)
        out = 0xFF000000u | (u32(c[0]) << 16) | (u32(c[1]) << 8) | u32(c[2]);
    else if (c.size() == 4)
        out = (u32(c[0]) << 24) | (u32(c[1]) << 16) | (u32(c[2]) << 8) | u32(c[3]);
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Read or add

template <typename T, typename Convert>
bool ConfigFile::readOrAdd(T& out, const std::string& key, const T& def, Convert convert)
{
    // True means that the key was there; false means that out holds the default.
    if (const std::string* value = find(key)) {
        out = convert(*value);
        return true;
    }
    out = def;
    // The default is stored as text that the matching conversion reads back, for example true for
    // a bool and 0.5 for a float. It changes only memory until WriteFile is called.
    add(key, fmt::format("{}", def));
    return false;
}

bool ConfigFile::readOrAddString(std::string& out, const std::string& key, const std::string& def)
{
    return readOrAdd(out, key, def, [](const std::string& text) { return text; });
}
bool ConfigFile::readOrAddBool(bool& out, const std::string& key, bool def)
{
    return readOrAdd(out, key, def, string_as_bool);
}
bool ConfigFile::readOrAddFloat(f32& out, const std::string& key, f32 def)
{
    return readOrAdd(out, key, def, string_as_f32);
}
bool ConfigFile::readOrAddInt32(s32& out, const std::string& key, s32 def)
{
    return readOrAdd(out, key, def, string_as_s32);
}
bool ConfigFile::readOrAddUInt32(u32& out, const std::string& key, u32 def)
{
    return readOrAdd(out, key, def, string_as_u32);
}
bool ConfigFile::readOrAddInt16(s16& out, const std::string& key, s16 def)
{
    return readOrAdd(out, key, def, string_as_s16);
}
bool ConfigFile::readOrAddU8(u8& out, const std::string& key, u8 def)
{
    return readOrAdd(out, key, def, string_as_u8);
}

// ---------------------------------------------------------------------------
// Script object

ConfigFile* ConfigFile::Create() { return new ConfigFile(); }

// Returns an object even when the file cannot be opened; failed then tells.
ConfigFile* ConfigFile::Create(const std::string& path) { return new ConfigFile(path, "=", "#", "EndConfigFile"); }

void ConfigFile::AddRef() { ++refCount; }

// The object must have been made with new, as Create does, and must not be touched after the last
// reference is gone. Deleting it runs the destructor, which gives the counted bytes back.
void ConfigFile::Release()
{
    if (--refCount == 0)
        delete this;
}
