/*
 * Gives scripts meshes they fill from vertex and index arrays or load from OBJ files, and draws
 * them. A mesh owns one buffer that SetVertex and SetIndices write; BuildMesh puts it on the
 * mesh's list, LoadObjIntoMesh lists a buffer shared through a cache by path, and rendering draws
 * the first one listed. So a script has to set vertices and indices before it builds, and build or
 * load before it renders. Buffers and materials are reference counted, and every list entry holds
 * a reference of its own. After DropMesh the object lives on without contents, and its script
 * methods refuse to work.
 */
#include "gfx/MeshBindings.h"

#include <IVideoDriver.h>
#include <S3DVertex.h>

#include <angelscript.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "data/FileMatcher.h"
#include "data/ObjReader.h"
#include "gfx/render2d/Render2D.h"
#include "gfx/MaterialBindings.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;
using irr::scene::IMeshBuffer;
using irr::scene::SMeshBuffer;
using irr::video::S3DVertex;
using VertexArray = NativeArray<NativeArrayVertex>;
using IndexArray = NativeArray<u16>;

// SetVertex copies script vertices into the buffer with one memcpy, which holds only while both
// structs have the same size and field positions.
static_assert(sizeof(NativeArrayVertex) == sizeof(S3DVertex));
static_assert(offsetof(NativeArrayVertex, nx) == offsetof(S3DVertex, Normal));
static_assert(offsetof(NativeArrayVertex, col) == offsetof(S3DVertex, Color));
static_assert(offsetof(NativeArrayVertex, u) == offsetof(S3DVertex, TCoords));

namespace {
// The most vertices, and indices, one buffer holds.
constexpr u32 kMaxBufferEntries = 65535;

bool debugOn() { return renderscript::debugLevel() > 0; }

void debugLine(const std::string& text)
{
    if (debugOn())
        if (CConsole* console = getConsole())
            console->printDefault(text);
}

using renderscript::refuse;

// Lets go of one reference of a buffer; the last one also leaves the
// driver's hardware buffers, which are kept by the buffer's address.
void releaseBuffer(IMeshBuffer* b)
{
    if (!b)
        return;
    // Has to be tested before the drop: afterwards the buffer may be freed, and a new one at the
    // same address would be taken for the one the driver still has stored.
    if (b->getReferenceCount() == 1)
        if (irr::video::IVideoDriver* driver = render2d::drawingDriver())
            driver->removeHardwareBuffer(b);
    b->drop();
}

// The mesh files read so far, by matched path; null for a file that did not
// read (so that its line is printed once).
std::unordered_map<std::string, SMeshBuffer*>& objCache()
{
    struct Cache
    {
        // Drops the buffers directly instead of through releaseBuffer, so nothing asks for a
        // driver while the process ends.
        ~Cache()
        {
            for (auto& [path, b] : map)
                if (b)
                    b->drop();
        }
        std::unordered_map<std::string, SMeshBuffer*> map;
    };
    static Cache cache;
    return cache.map;
}

// Returns a buffer that belongs to the cache and is shared by all meshes loading the same path; a
// caller that keeps it has to grab it, as LoadObjIntoMesh does.
SMeshBuffer* objBuffer(const std::string& path)
{
    auto& cache = objCache();
    // A stored null is a hit too: a file that failed is not read again, even if it has changed
    // since, until clearObjMeshCache empties the map.
    if (auto found = cache.find(path); found != cache.end())
        return found->second;
    ObjMesh mesh;
    std::string error;
    const bool read = readObjMeshFile(path, mesh, error);
    CConsole* console = getConsole();
    // Stands before the test for failure, so skipped lines are reported for files that did not
    // load as well.
    if (console && mesh.skippedLines > 0)
        console->printf(ConsoleColour::WARNING, "LoadObjIntoMesh - '%s': %u unreadable lines skipped (the first is line %u)",
                        path.c_str(), mesh.skippedLines, mesh.firstSkippedLine);
    if (!read) {
        if (console)
            console->printf(ConsoleColour::WARNING, "LoadObjIntoMesh - '%s' not loaded: %s", path.c_str(),
                            error.c_str());
        cache.emplace(path, nullptr);
        return nullptr;
    }
    // The reference that comes with new is the cache's own.
    auto* b = new SMeshBuffer();
    b->Vertices.reallocate(u32(mesh.vertices.size()));
    // The vertices built here carry no colour from the file and are set to opaque white.
    for (const ObjVertex& v : mesh.vertices)
        b->Vertices.push_back(S3DVertex(v.x, v.y, v.z, v.nx, v.ny, v.nz, SColor(0xFFFFFFFF), v.u, v.v));
    b->Indices.reallocate(u32(mesh.indices.size()));
    for (u16 index : mesh.indices)
        b->Indices.push_back(index);
    // Adding vertices to the array does not update the box, so it is computed once all of them are
    // in.
    b->recalculateBoundingBox();
    cache.emplace(path, b);
    return b;
}
} // namespace

// Gives up the cache's references; a buffer that a mesh still lists survives until that mesh lets
// go, while the next load of its path reads the file afresh.
void clearObjMeshCache()
{
    for (auto& [path, b] : objCache())
        if (b)
            releaseBuffer(b);
    objCache().clear();
}

// ---------------------------------------------------------------------------
// SMesh

s64 CScriptMesh::liveCount = 0;

// Starts with one reference each to an empty buffer and a default material; both stay non-null
// until releaseContents, and the methods rely on that once usable() has passed.
CScriptMesh::CScriptMesh() : buffer(new SMeshBuffer()), material(CScriptMaterial::Create()) { ++liveCount; }

CScriptMesh::~CScriptMesh()
{
    releaseContents();
    --liveCount;
}

CScriptMesh* CScriptMesh::Create() { return new CScriptMesh(); }

void CScriptMesh::Release()
{
    if (--refCount == 0)
        delete this;
}

// Serves both DropMesh and the destructor. After a DropMesh the destructor finds an empty list and
// null pointers, so no reference is given up twice. The own buffer may also stand on the list,
// where each entry has a grabbed reference, hence its separate release here for the mesh's own
// one.
void CScriptMesh::releaseContents()
{
    for (IMeshBuffer* b : buffers)
        releaseBuffer(b);
    buffers.clear();
    bufferTextures.clear();
    releaseBuffer(buffer);
    buffer = nullptr;
    bufferShare.giveBack();
    if (material)
        material->Release();
    material = nullptr;
}

// Has to be asked before buffer or material is touched, since both are null once the mesh was
// dropped. The name passed in ends up in the refusal line.
bool CScriptMesh::usable(const char* what)
{
    if (!dropped)
        return true;
    refuse("dropped", std::string("SMesh::") + what + " - the mesh was dropped; nothing done");
    return false;
}

// Keeps the first index that points past the vertices, or -1 when there is none: with 3 vertices
// and the indices 0, 1, 3 it stores 3. An index of 0 is itself out of range while there are no
// vertices, so users of badIndex test for >= 0.
void CScriptMesh::checkOwnIndices()
{
    badIndex = -1;
    const u32 count = buffer->getVertexCount();
    for (u32 i = 0; i < buffer->Indices.size(); ++i)
        if (buffer->Indices[i] >= count) {
            badIndex = buffer->Indices[i];
            return;
        }
}

namespace {
size_t meshBufferBytes(size_t vertices, size_t indices) { return vertices * sizeof(S3DVertex) + indices * sizeof(u16); }
} // namespace

// Asks for the growth alone. At 36 bytes a vertex and 2 an index, 3 of each take 114 bytes; going
// to 4 vertices asks for another 36. The comparison comes first because the sizes are unsigned and
// the subtraction would wrap for a smaller request.
bool CScriptMesh::admitOwnBuffer(size_t vertices, size_t indices)
{
    const size_t bytes = meshBufferBytes(vertices, indices);
    return bytes <= bufferShare.bytes() || admitScriptMemory(bytes - bufferShare.bytes(), "a mesh's buffer");
}

void CScriptMesh::countOwnBuffer()
{
    // Counts the allocated sizes, not the used ones, since an array keeps its memory when it is
    // set to fewer entries.
    bufferShare.hold(meshBufferBytes(buffer->Vertices.allocated_size(), buffer->Indices.allocated_size()));
}

void CScriptMesh::SetVertex(const VertexArray& vertices)
{
    if (!usable("SetVertex"))
        return;
    if (vertices.isEmpty()) {
        vertices.CheckIndex(0, true); // the array's own exception
        debugLine("SetVertex: Vertex passed has length of 0");
        return;
    }
    if (vertices.length() > kMaxBufferEntries) {
        refuse("vertex count", "SetVertex - " + std::to_string(vertices.length()) + " vertices are more than a buffer holds (" +
               std::to_string(kMaxBufferEntries) + "); nothing changed");
        return;
    }
    const u32 count = vertices.length();
    // The larger of the new count and the present capacity is what the array will occupy
    // afterwards, because set_used does not shrink it. Asked before anything changes, so a refusal
    // leaves the old vertices in place.
    if (!admitOwnBuffer(std::max<size_t>(count, buffer->Vertices.allocated_size()), buffer->Indices.allocated_size()))
        return;
    // Makes room for the memcpy below, which writes into the array's memory without growing it.
    buffer->Vertices.set_used(count);
    countOwnBuffer();
    std::memcpy(static_cast<void*>(buffer->Vertices.pointer()), vertices.elements.data(), sizeof(S3DVertex) * count);
    // Needed after new vertices too: going from 4 to 3 makes an index of 3 invalid although the
    // indices did not change.
    checkOwnIndices();
}

void CScriptMesh::SetIndices(const IndexArray& indices)
{
    if (!usable("SetIndices"))
        return;
    if (indices.isEmpty()) {
        if (renderscript::debugLevel() <= 0)
            if (CConsole* console = getConsole())
                printRefusalLine("empty mesh indices", console->defaultColour,
                                 "SetIndices - Indices passed has length of 0");
        return;
    }
    if (indices.length() > kMaxBufferEntries) {
        refuse("index count", "SetIndices - " + std::to_string(indices.length()) + " indices are more than a buffer holds (" +
               std::to_string(kMaxBufferEntries) + "); nothing changed");
        return;
    }
    const u32 count = indices.length();
    // The same request as in SetVertex with the roles swapped: the vertices count at their present
    // capacity and the indices at the larger of old and new.
    if (!admitOwnBuffer(buffer->Vertices.allocated_size(), std::max<size_t>(count, buffer->Indices.allocated_size())))
        return;
    buffer->Indices.set_used(count);
    countOwnBuffer();
    std::memcpy(buffer->Indices.pointer(), indices.elements.data(), sizeof(u16) * count);
    // A bad index does not undo the call; it is remembered, and BuildMesh and render refuse until
    // new vertices or indices clear it. Scripts can therefore set the two arrays in either order.
    checkOwnIndices();
}

void CScriptMesh::SetMaterial(CScriptMaterial* other)
{
    if (!other) {
        refuse("null material", "SMesh::SetMaterial - a null material is not taken; the mesh keeps its own");
        return;
    }
    if (!usable("SetMaterial")) {
        // The engine passes the handle with a reference that this method has to give back when it
        // does not keep the material.
        other->Release();
        return;
    }
    // Works for the mesh's present material as well: the incoming handle counts as a second
    // reference, so this release cannot free it.
    material->Release();
    material = other; // the handle's reference
}

CScriptMaterial* CScriptMesh::GetMaterial()
{
    if (!usable("GetMaterial"))
        return nullptr;
    // The returned handle needs a reference of its own, which the script releases; without it the
    // mesh would lose its material when the handle goes.
    material->AddRef();
    return material;
}

void CScriptMesh::LoadObjIntoMesh(const std::string& location)
{
    if (!usable("LoadObjIntoMesh"))
        return;
    CFileMatcher matcher;
    matcher.search(location);
    const std::string path = matcher.getFirst();
    if (path.empty()) {
        debugLine("LoadObjIntoMesh - Could not find mesh location : '" + location + "' ");
        return;
    }
    SMeshBuffer* loaded = objBuffer(path);
    // objBuffer has already reported the reason, at the first attempt for this path.
    if (!loaded)
        return;
    if (buffers.size() >= kMaxListedBuffers) {
        refuse("listed buffers", "LoadObjIntoMesh - the mesh lists " + std::to_string(buffers.size()) + " buffers already; nothing added");
        return;
    }
    // One reference for the list entry, beside the cache's; releaseContents and Clear give it
    // back.
    loaded->grab();
    buffers.push_back(loaded);
    // Overwrites the record inside the mesh's material object, so a script holding that material
    // sees the change. objBuffer sets no material, so what arrives is the buffer's default and
    // textures placed before are gone.
    material->setRecord(loaded->getMaterial());
}

void CScriptMesh::render(bool withMaterial)
{
    if (!usable(withMaterial ? "RenderMeshWithMaterial" : "RenderMesh"))
        return;
    if (buffers.empty()) {
        debugLine("Mesh contains no buffer\nPlease use SetVertex to avoid this, or don't render when queue is empty");
        return;
    }
    // Without a drawing driver (a server's null driver, or no device yet)
    // the draw is only counted.
    irr::video::IVideoDriver* drawing = render2d::drawingDriver();
    if (!drawing) {
        render2d::noteDedicatedRender();
        return;
    }
    // Later entries are not drawn: a mesh that loaded a file and then built its own buffer still
    // draws the file's.
    IMeshBuffer* first = buffers.front();
    // BuildMesh made this check already, but the list holds the own buffer itself, not a copy, so
    // a later SetVertex or SetIndices can bring in a bad index after building. badIndex says
    // nothing about loaded buffers, hence the comparison.
    if (first == buffer && badIndex >= 0) {
        refuse("index range", "SMesh - index " + std::to_string(badIndex) + " is not below the vertex count " +
               std::to_string(buffer->getVertexCount()) + "; not drawn");
        return;
    }
    // Without this the buffer is drawn with whatever material the driver has at the moment, for
    // instance one set by SMaterial's SetVideoMaterial.
    if (withMaterial)
        drawing->setMaterial(materialForDriver(material->record(), *drawing));
    drawing->drawMeshBuffer(first);
}

void CScriptMesh::BuildMesh()
{
    if (!usable("BuildMesh"))
        return;
    if (buffer->getVertexCount() == 0) {
        debugLine("BuildMesh - Vertex size is 0");
        return;
    }
    if (buffer->getIndexCount() == 0) {
        debugLine("BuildMesh - Indices size is 0");
        return;
    }
    if (badIndex >= 0) {
        refuse("index range", "BuildMesh - index " + std::to_string(badIndex) + " is not below the vertex count " +
               std::to_string(buffer->getVertexCount()) + "; nothing built");
        return;
    }
    if (buffers.size() >= kMaxListedBuffers) {
        refuse("listed buffers", "BuildMesh - the mesh lists " + std::to_string(buffers.size()) + " buffers already; nothing added");
        return;
    }
    // A copy taken at build time: later changes to the material reach the buffer's record at the
    // next BuildMesh, whereas RenderMeshWithMaterial reads the material itself.
    buffer->Material = material->record();
    // The copied record names textures too, and the material may be replaced or changed after
    // this, so they are held separately.
    bufferTextures.follow(buffer->Material);
    // The list entry needs its own reference beside the mesh's; building twice lists the same
    // buffer twice, with a reference for each entry.
    buffer->grab();
    buffers.push_back(buffer);
}

void CScriptMesh::Clear()
{
    if (!usable("Clear"))
        return;
    for (IMeshBuffer* b : buffers)
        releaseBuffer(b);
    buffers.clear();
    // Resets the record and keeps the material object, so handles a script got from GetMaterial
    // still refer to this mesh's material.
    material->setRecord(irr::video::SMaterial());
    bufferTextures.clear();
    releaseBuffer(buffer);
    // A fresh buffer has no vertices, no indices and the library's default mapping hint, so a hint
    // set earlier has to be set again.
    buffer = new SMeshBuffer();
    badIndex = -1;
}

void CScriptMesh::DropMesh()
{
    if (!usable("DropMesh"))
        return;
    releaseContents();
    // Set last, once the contents are gone; the object itself stays until its last handle is
    // released.
    dropped = true;
}

void CScriptMesh::SetDirty(int which)
{
    if (!usable("SetDirty") || which < 0 || which > irr::scene::EBT_VERTEX_AND_INDEX)
        return;
    // Reaches the listed buffers alone, so an own buffer not yet built is left out. A loaded
    // buffer is shared, so other meshes using the same file see it marked as well.
    for (IMeshBuffer* b : buffers)
        b->setDirty(irr::scene::E_BUFFER_TYPE(which));
}

void CScriptMesh::SetHardwareMapping(int mapping)
{
    if (!usable("SetHardwareMapping") || mapping < 0 || mapping > irr::scene::EHM_STREAM)
        return;
    const auto hint = irr::scene::E_HARDWARE_MAPPING(mapping);
    // The own buffer gets the hint directly because it may not be on the list yet; if it is, the
    // loop sets the same value again.
    buffer->MappingHint_Vertex = hint;
    buffer->MappingHint_Index = hint;
    for (IMeshBuffer* b : buffers)
        b->setHardwareMappingHint(hint, irr::scene::EBT_VERTEX_AND_INDEX);
}

// ---------------------------------------------------------------------------
// Registration

namespace {
// Scripts' constructors get raw memory from the engine and build the vertex in place; the object
// comes as the last argument, as the registered calling convention demands.
void vertexDefault(NativeArrayVertex* self) { new (self) NativeArrayVertex{0, 0, 0, 0, 0, 0, SColor(0xFFFFFFFF), 0, 0}; }
void vertexPlaced(Vec2f pos, f32 z, Vec2f uv, SColor col, NativeArrayVertex* self)
{
    new (self) NativeArrayVertex{pos.X, pos.Y, z, 0, 0, 0, col, uv.X, uv.Y};
}
void vertexColoured(f32 x, f32 y, f32 z, f32 u, f32 v, SColor col, NativeArrayVertex* self)
{
    new (self) NativeArrayVertex{x, y, z, 0, 0, 0, col, u, v};
}
void vertexWhite(f32 x, f32 y, f32 z, f32 u, f32 v, NativeArrayVertex* self)
{
    new (self) NativeArrayVertex{x, y, z, 0, 0, 0, SColor(0xFFFFFFFF), u, v};
}
// Scripts pass the texture coordinates before the normal, while the struct stores normal, colour
// and then coordinates, so the initialiser reorders them.
void vertexFull(f32 x, f32 y, f32 z, f32 u, f32 v, f32 nx, f32 ny, f32 nz, SColor col, NativeArrayVertex* self)
{
    new (self) NativeArrayVertex{x, y, z, nx, ny, nz, col, u, v};
}
// The copy takes its source by value: through the generic convention, which
// leaves the passing of a 36-byte value to the engine.
void vertexCopy(asIScriptGeneric* gen)
{
    const auto* source = static_cast<const NativeArrayVertex*>(gen->GetArgObject(0));
    new (gen->GetObject()) NativeArrayVertex(*source);
}

CScriptMesh* meshFactory() { return CScriptMesh::Create(); }
} // namespace

void registerVertexScriptType(asIScriptEngine* engine)
{
    using V = NativeArrayVertex;
    ScriptRegistration reg(engine, "Vertex");
    // Declared as plain data, so the engine may copy vertices byte by byte; the type must not gain
    // members that need a real copy or destructor.
    reg.check(engine->RegisterObjectType("Vertex", sizeof(V), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CK), "type");
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(vertexDefault), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(Vec2f pos, f32 z, Vec2f uv, SColor col)", asFUNCTION(vertexPlaced),
                  asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(f32 x, f32 y, f32 z, f32 u, f32 v, SColor col)",
                  asFUNCTION(vertexColoured), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(f32 x, f32 y, f32 z, f32 u, f32 v)", asFUNCTION(vertexWhite),
                  asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT,
                  "void f(f32 x, f32 y, f32 z, f32 u, f32 v, f32 nx, f32 ny, f32 nz, SColor col)",
                  asFUNCTION(vertexFull), asCALL_CDECL_OBJLAST);
    reg.behaviour(asBEHAVE_CONSTRUCT, "void f(Vertex v)", asFUNCTION(vertexCopy), asCALL_GENERIC);
    // The engine reads and writes these fields at the given offsets without calling code here, so
    // each declared type has to match its C++ member.
    const struct
    {
        const char* decl;
        int offset;
    } properties[] = {
        {"float x", asOFFSET(V, x)},   {"float y", asOFFSET(V, y)},   {"float z", asOFFSET(V, z)},
        {"float u", asOFFSET(V, u)},   {"float v", asOFFSET(V, v)},   {"float nx", asOFFSET(V, nx)},
        {"float ny", asOFFSET(V, ny)}, {"float nz", asOFFSET(V, nz)}, {"SColor col", asOFFSET(V, col)},
    };
    for (const auto& p : properties)
        reg.check(engine->RegisterObjectProperty("Vertex", p.decl, p.offset), p.decl);
}

void registerMeshScriptType(asIScriptEngine* engine)
{
    using M = CScriptMesh;
    ScriptRegistration reg(engine, "SMesh");
    reg.check(engine->RegisterObjectType("SMesh", 0, asOBJ_REF), "type");
    reg.behaviour(asBEHAVE_FACTORY, "SMesh@ f()", asFUNCTION(meshFactory), asCALL_CDECL);
    reg.behaviour(asBEHAVE_ADDREF, "void f()", asMETHOD(M, AddRef), asCALL_THISCALL);
    reg.behaviour(asBEHAVE_RELEASE, "void f()", asMETHOD(M, Release), asCALL_THISCALL);
    reg.method("void SetVertex(const array<Vertex> &in vertexs)", asMETHOD(M, SetVertex), asCALL_THISCALL);
    reg.method("void SetIndices(const array<u16> &in indices)", asMETHOD(M, SetIndices), asCALL_THISCALL);
    reg.method("void SetMaterial(SMaterial@ material)", asMETHOD(M, SetMaterial), asCALL_THISCALL);
    reg.method("SMaterial@ GetMaterial()", asMETHOD(M, GetMaterial), asCALL_THISCALL);
    reg.method("void LoadObjIntoMesh(const string &in location)", asMETHOD(M, LoadObjIntoMesh), asCALL_THISCALL);
    reg.method("void RenderMeshWithMaterial()", asMETHOD(M, RenderMeshWithMaterial), asCALL_THISCALL);
    reg.method("void RenderMesh()", asMETHOD(M, RenderMesh), asCALL_THISCALL);
    reg.method("void BuildMesh()", asMETHOD(M, BuildMesh), asCALL_THISCALL);
    reg.method("void Clear()", asMETHOD(M, Clear), asCALL_THISCALL);
    reg.method("void DropMesh()", asMETHOD(M, DropMesh), asCALL_THISCALL);
    // A second script name for the same method: it drops the whole mesh, material included, not
    // just a buffer.
    reg.method("void DropMeshBuffer()", asMETHOD(M, DropMesh), asCALL_THISCALL);

    engine->SetDefaultNamespace("SMesh");
    // SetDirty and SetHardwareMapping cast the Buffer and Map values straight to the library's
    // enums, so the numbers have to equal the library's.
    const struct
    {
        const char* type;
        const char* name;
        int value;
    } values[] = {
        {"Map", "NONE", 0},      {"Map", "STATIC", 1},    {"Map", "DYNAMIC", 2},     {"Map", "STREAM", 3},
        {"Buffer", "NONE", 0},   {"Buffer", "VERTEX", 1}, {"Buffer", "INDEX", 2},    {"Buffer", "VERTEX_INDEX", 3},
        {"FogType", "EXP", 0},   {"FogType", "EXP2", 2},  {"FogType", "LINEAR", 1},
    };
    // The types are created before the values, and a type used in the table has to be listed here
    // too, or its values have no enum to join.
    for (const char* type : {"Map", "Buffer", "FogType"})
        reg.check(engine->RegisterEnum(type), type);
    for (const auto& v : values)
        reg.check(engine->RegisterEnumValue(v.type, v.name, v.value), v.name);
    engine->SetDefaultNamespace("");

    // These two wait until here because their declarations name enums registered just above.
    reg.method("void SetDirty(SMesh::Buffer buffer)", asMETHOD(M, SetDirty), asCALL_THISCALL);
    reg.method("void SetHardwareMapping(SMesh::Map type)", asMETHOD(M, SetHardwareMapping), asCALL_THISCALL);
}
