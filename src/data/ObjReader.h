#pragma once
// The one reader of Wavefront OBJ mesh files, which scripts load into their
// meshes from data folders and mods. The text is read line by line in one
// pass: positions ("v"), texture coordinates ("vt"), normals ("vn") and
// polygon faces ("f", corners as v, v/vt, v//vn or v/vt/vn, negative numbers
// counting back from the last), each face cut into a fan of triangles. Every
// other line (groups, objects, smoothing, materials, comments) is skipped.
//
// What comes out is one indexed triangle list with 16-bit indices, in the
// graphics library's own conventions: x mirrored, the texture's v flipped
// and the winding turned with it; vertices without a normal get the average
// of their faces' normals.
//
// Bounds: the file is at most kMaxObjFileBytes, a mesh at most
// kMaxObjVertices distinct corners; work is linear in the text. A line that
// does not read (a bad number, a corner naming nothing) is skipped and
// counted: the caller reports the count and the first such line once.
#include <cstddef>
#include <string>
#include <vector>

#include "app/CoreTypes.h"

inline constexpr size_t kMaxObjFileBytes = 16u << 20;
inline constexpr u32 kMaxObjVertices = 65535;

struct ObjVertex
{
    f32 x = 0, y = 0, z = 0;
    f32 nx = 0, ny = 0, nz = 0;
    f32 u = 0, v = 0;
};

struct ObjMesh
{
    std::vector<ObjVertex> vertices;
    std::vector<u16> indices;
    // Lines skipped as unreadable, and the number (from 1) of the first.
    u32 skippedLines = 0;
    u32 firstSkippedLine = 0;
};

// Reads OBJ text. False, with `error` saying why, when the mesh cannot be
// made at all (too many corners, no triangle); skipped lines alone do not
// fail it.
bool parseObjMesh(const char* text, size_t size, ObjMesh& out, std::string& error);

// Reads an OBJ file of at most kMaxObjFileBytes.
bool readObjMeshFile(const std::string& path, ObjMesh& out, std::string& error);
