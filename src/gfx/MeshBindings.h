#pragma once
// Vertex, the script's vertex (the library's 36-byte standard vertex, so that
// an array<Vertex> goes to the driver as it lies), and SMesh, a script's
// indexed triangle mesh: its own buffer of vertices and 16-bit indices, the
// list of buffers it draws from (the first is drawn), and its SMaterial.
//
// Meshes are counted like materials: a script handle always reaches a live
// object. DropMesh lets go of everything the mesh holds at once; the emptied
// object stays for the handles that remain, and each later call through them
// is refused with a console line. A buffer holds at most 65,535 vertices and
// 65,535 indices, and a buffer whose indices reach past its vertices is never
// built or drawn. Mesh files are OBJ text read by our own reader
// (data/ObjReader.h), found through the file index; each file is read once.
#include <CMeshBuffer.h>

#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "gfx/RenderScriptSupport.h"
#include "script/ScriptLibraryMemory.h"
#include "script_bindings/NativeArray.h"

namespace AngelScript { class asIScriptEngine; }
namespace irr::scene { class IMeshBuffer; }
class CScriptMaterial;

class CScriptMesh
{
public:
    // A new mesh (one reference, the caller's) with an empty buffer, no
    // listed buffers and a new material of its own.
    static CScriptMesh* Create();

    void AddRef() { ++refCount; }
    void Release();

    // The script's methods (see the registration for the declarations).
    void SetVertex(const NativeArray<NativeArrayVertex>& vertices);
    void SetIndices(const NativeArray<u16>& indices);
    // Takes over the handle's reference; a null handle is refused.
    void SetMaterial(CScriptMaterial* material);
    // A new reference for the caller; null once dropped.
    CScriptMaterial* GetMaterial();
    void LoadObjIntoMesh(const std::string& location);
    void RenderMeshWithMaterial() { render(true); }
    void RenderMesh() { render(false); }
    void BuildMesh();
    void Clear();
    void DropMesh();
    void SetDirty(int buffer);
    void SetHardwareMapping(int mapping);

    // What tests look at.
    size_t listedBuffers() const { return buffers.size(); }
    irr::scene::IMeshBuffer* listedBuffer(size_t i) const { return i < buffers.size() ? buffers[i] : nullptr; }
    irr::scene::SMeshBuffer* ownBuffer() const { return buffer; }
    bool isDropped() const { return dropped; }

    // Buffers listed at most (the first is what draws).
    static constexpr size_t kMaxListedBuffers = 1024;
    // Objects alive (made minus freed).
    static s64 liveCount;

private:
    CScriptMesh();
    ~CScriptMesh();
    // False, with the refusal line, once the mesh has been dropped.
    bool usable(const char* what);
    void render(bool withMaterial);
    // Whether the own buffer's indices all lie below its vertex count.
    void checkOwnIndices();
    void releaseContents();
    // Whether the own buffer may hold that many vertices and indices: its
    // room counts against the script memory budget (the refusal when not).
    bool admitOwnBuffer(size_t vertices, size_t indices);
    // Counts the room the own buffer holds now.
    void countOwnBuffer();

    std::vector<irr::scene::IMeshBuffer*> buffers; // one reference each
    irr::scene::SMeshBuffer* buffer = nullptr;     // one reference
    CScriptMaterial* material = nullptr;           // one reference
    renderscript::HeldTextures bufferTextures;
    // The first index of the own buffer at or past its vertex count, or -1.
    s64 badIndex = -1;
    bool dropped = false;
    int refCount = 1;
    ScriptMemoryShare bufferShare;
};

// Forgets the mesh files read so far (the next load reads the file again).
void clearObjMeshCache();

// The value type Vertex with its constructors and properties.
void registerVertexScriptType(AngelScript::asIScriptEngine* engine);
// The type SMesh, its methods and the enums of the namespace SMesh.
void registerMeshScriptType(AngelScript::asIScriptEngine* engine);
