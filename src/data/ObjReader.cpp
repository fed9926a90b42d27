/*
 * Turns OBJ text into an indexed triangle list in one walk over its lines, then fills in missing
 * normals in a second walk over the triangles. Positions, texture coordinates and normals gather
 * in separate lists, and each distinct combination that a face corner names becomes one output
 * vertex. A reference can only name an entry already read, so the order of the lines matters. The
 * file entry point checks the size, loads the whole text and hands it to the text parser, which
 * resets the mesh before it starts.
 */
#include "data/ObjReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace {

// At most this many indices (174,762 triangles: more than twice as many as
// the vertices of a full buffer).
constexpr size_t kMaxObjIndices = size_t(1) << 19;

// A reading position inside one line. `at` moves forward as far as `end`, and the words handed out
// are views into the caller's text, so they last only as long as that text does.
struct Cursor
{
    const char* at;
    const char* end;

    void skipBlanks()
    {
        while (at < end && (*at == ' ' || *at == '\t'))
            ++at;
    }
    // Skips blanks first, so that blanks after the last corner of a face do not count as one more,
    // empty word.
    bool done()
    {
        skipBlanks();
        return at >= end;
    }
    // The next blank-separated word.
    std::string_view word()
    {
        // At the end of the line this yields an empty word, which readFloat and readInt refuse;
        // that is how a line with too few numbers is noticed.
        skipBlanks();
        const char* from = at;
        while (at < end && *at != ' ' && *at != '\t')
            ++at;
        return std::string_view(from, size_t(at - from));
    }
};

// The whole word must be one finite number: "1.5x" leaves a character over, and "inf" parses but
// fails the last test.
bool readFloat(std::string_view text, f32& out)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') // from_chars takes no plus sign
        ++first;
    const auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out);
}

// No plus sign is taken here, so a corner written "+1" is refused. A number too big for 64 bits
// fails through the error code.
bool readInt(std::string_view text, int64_t& out)
{
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// An OBJ reference (1-based, or negative from the end) into a list of
// `count` entries, as a 0-based index; false when it names nothing.
bool resolve(std::string_view text, size_t count, uint32_t& out)
{
    int64_t n = 0;
    if (!readInt(text, n) || n == 0)
        return false;
    // With 8 entries, 3 gives index 2 and -1 gives 8 - 1 = 7; 9 gives 8 and -9 gives -1, and both
    // are refused below.
    const int64_t index = n > 0 ? n - 1 : int64_t(count) + n;
    if (index < 0 || uint64_t(index) >= count)
        return false;
    out = uint32_t(index);
    return true;
}

// One face corner as its three references. Corners with equal keys share a vertex; the same
// position with another uv or normal makes a new one.
struct CornerKey
{
    uint32_t position, uv, normal; // uv and normal: index + 1, 0 for none

    bool operator==(const CornerKey& o) const
    {
        return position == o.position && uv == o.uv && normal == o.normal;
    }
};

struct CornerHash
{
    size_t operator()(const CornerKey& k) const
    {
        // Each step multiplies before it mixes in the next field, so the order of the fields
        // counts. The last shift folds high bits into the low ones, which often pick the bucket.
        uint64_t h = k.position;
        h = h * 0x9E3779B97F4A7C15ull ^ k.uv;
        h = h * 0x9E3779B97F4A7C15ull ^ k.normal;
        return size_t(h ^ (h >> 29));
    }
};

// A mesh that cannot be made: nothing of it is kept but the count of the
// lines skipped on the way.
bool fail(ObjMesh& out)
{
    out.vertices = {};
    out.indices = {};
    return false;
}

struct Vec3
{
    f32 x, y, z;
};

} // namespace

bool parseObjMesh(const char* text, size_t size, ObjMesh& out, std::string& error)
{
    out = ObjMesh{};
    std::vector<Vec3> positions, normals;
    std::vector<std::pair<f32, f32>> uvs;
    std::unordered_map<CornerKey, u16, CornerHash> corners;
    // One flag for each output vertex, pushed together with it, so both lists share their indices.
    std::vector<bool> needsNormal;
    std::vector<u16> face;

    auto skip = [&](u32 lineNumber) {
        if (out.skippedLines++ == 0)
            out.firstSkippedLine = lineNumber;
    };

    const char* const end = text + size;
    const char* line = text;
    u32 lineNumber = 0;
    while (line < end) {
        ++lineNumber;
        const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        const char* lineEnd = next ? next : end;
        Cursor c{line, lineEnd};
        // Windows line ends leave a '\r' before the '\n'; uncut, it would cling to the last number
        // and make it unreadable. The first test keeps an empty line from looking at the character
        // before it.
        if (c.at < c.end && c.end[-1] == '\r')
            --c.end;
        line = next ? next + 1 : end;

        const std::string_view keyword = c.word();
        if (keyword == "v" || keyword == "vn") {
            Vec3 v{};
            if (!readFloat(c.word(), v.x) || !readFloat(c.word(), v.y) || !readFloat(c.word(), v.z)) {
                skip(lineNumber);
                continue;
            }
            v.x = -v.x; // the library's handedness
            (keyword == "v" ? positions : normals).push_back(v);
        } else if (keyword == "vt") {
            // The second coordinate is optional: "vt 0.25" keeps v at 0 and is stored as (0.25,
            // 1). One that is present but unreadable drops the line.
            f32 u = 0, v = 0;
            if (!readFloat(c.word(), u)) {
                skip(lineNumber);
                continue;
            }
            if (!c.done() && !readFloat(c.word(), v)) {
                skip(lineNumber);
                continue;
            }
            uvs.emplace_back(u, 1.0f - v);
        } else if (keyword == "f") {
            face.clear();
            bool bad = false;
            while (!bad && !c.done()) {
                const std::string_view corner = c.word();
                // In "5/2/3" the slashes are at 1 and 3. In "5/2" slash2 is npos, and in "5" both
                // are, so the position part is then the whole word.
                const size_t slash1 = corner.find('/');
                const size_t slash2 = slash1 == std::string_view::npos ? slash1 : corner.find('/', slash1 + 1);
                CornerKey key{0, 0, 0};
                uint32_t index = 0;
                bad = !resolve(corner.substr(0, slash1), positions.size(), key.position);
                if (!bad && slash1 != std::string_view::npos) {
                    const std::string_view uvText =
                        corner.substr(slash1 + 1, slash2 == std::string_view::npos ? std::string_view::npos
                                                                                   : slash2 - slash1 - 1);
                    // An empty uv is allowed, since "5//3" has none. An empty normal after a
                    // second slash is not, as resolve refuses empty text.
                    if (!uvText.empty()) {
                        bad = !resolve(uvText, uvs.size(), index);
                        key.uv = index + 1;
                    }
                    if (!bad && slash2 != std::string_view::npos) {
                        bad = !resolve(corner.substr(slash2 + 1), normals.size(), index);
                        key.normal = index + 1;
                    }
                }
                if (bad)
                    break;
                auto found = corners.find(key);
                if (found == corners.end()) {
                    // Tested before the vertex is added: the last one allowed gets index 65534, so
                    // the narrowing to u16 below loses nothing.
                    if (out.vertices.size() >= kMaxObjVertices) {
                        error = "more than " + std::to_string(kMaxObjVertices) + " vertices";
                        return fail(out);
                    }
                    ObjVertex v;
                    const Vec3& p = positions[key.position];
                    v.x = p.x, v.y = p.y, v.z = p.z;
                    if (key.uv)
                        v.u = uvs[key.uv - 1].first, v.v = uvs[key.uv - 1].second;
                    if (key.normal) {
                        const Vec3& n = normals[key.normal - 1];
                        v.nx = n.x, v.ny = n.y, v.nz = n.z;
                    }
                    found = corners.emplace(key, u16(out.vertices.size())).first;
                    out.vertices.push_back(v);
                    needsNormal.push_back(key.normal == 0);
                }
                face.push_back(found->second);
            }
            if (bad || face.size() < 3) {
                skip(lineNumber);
                continue;
            }
            // A polygon of n corners makes n - 2 triangles, so four corners add 3 * 2 = 6 indices.
            // Testing before the pushes keeps the list within the limit.
            if (out.indices.size() + 3 * (face.size() - 2) > kMaxObjIndices) {
                error = "more than " + std::to_string(kMaxObjIndices) + " indices";
                return fail(out);
            }
            // A fan, wound the other way round with the mirrored x.
            for (size_t i = 1; i + 1 < face.size(); ++i) {
                // Corners 0 1 2 3 give the triangles 2 1 0 and 3 2 0.
                out.indices.push_back(face[i + 1]);
                out.indices.push_back(face[i]);
                out.indices.push_back(face[0]);
            }
        }
    }

    if (out.indices.empty()) {
        error = "no faces";
        return fail(out);
    }

    // Corners without a normal of their own: the sum of their faces' normals.
    bool anyMissing = false;
    for (bool missing : needsNormal)
        anyMissing = anyMissing || missing;
    if (anyMissing) {
        for (size_t i = 0; i + 2 < out.indices.size(); i += 3) {
            const ObjVertex& a = out.vertices[out.indices[i]];
            const ObjVertex& b = out.vertices[out.indices[i + 1]];
            const ObjVertex& c = out.vertices[out.indices[i + 2]];
            const f32 ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const f32 vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            // The cross product keeps its own length, twice the triangle's area, so a larger face
            // weighs more in the sum. The turned winding makes up for the mirrored x, so the
            // result agrees with normals read from the file and mirrored.
            const f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            for (size_t k = 0; k < 3; ++k) {
                const u16 index = out.indices[i + k];
                if (!needsNormal[index])
                    continue;
                ObjVertex& v = out.vertices[index];
                v.nx += nx, v.ny += ny, v.nz += nz;
            }
        }
        for (size_t i = 0; i < out.vertices.size(); ++i) {
            if (!needsNormal[i])
                continue;
            ObjVertex& v = out.vertices[i];
            const f32 length = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
            // Faces without area, or ones that cancel out, sum to length zero, and dividing by it
            // would give NaN. Such a vertex gets a zero normal, as does one whose sum overflows.
            if (length > 0 && std::isfinite(length))
                v.nx /= length, v.ny /= length, v.nz /= length;
            else
                v.nx = v.ny = v.nz = 0;
        }
    }
    return true;
}

bool readObjMeshFile(const std::string& path, ObjMesh& out, std::string& error)
{
    // Cleared here as well, since the early returns below would otherwise leave the caller's old
    // mesh in place.
    out = ObjMesh{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0) {
        error = "cannot be read";
        return false;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (uint64_t(length) > kMaxObjFileBytes) {
        error = "larger than " + std::to_string(kMaxObjFileBytes) + " bytes";
        return false;
    }
    in.seekg(0, std::ios::beg);
    std::string text(size_t(length), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file that shrank meanwhile is read as far as it goes.
    return parseObjMesh(text.data(), size_t(in.gcount()), out, error);
}
