#pragma once
// The Matrix script namespace: 4x4 matrices as array<f32> of 16 elements in
// the library's element order (element 4r + c is row r, column c; the
// translation in 12, 13 and 14).
#include <array>

#include "app/CoreTypes.h"
#include "script_bindings/NativeArray.h"

namespace AngelScript { class asIScriptEngine; }

using Matrix16 = std::array<f32, 16>;

namespace scriptmatrix {
// The array as a matrix; any size but 16 prints the conversion line and
// gives the identity.
Matrix16 fromArray(const NativeArray<f32>& a);
// Makes the array exactly 16 elements long and writes the matrix into it.
void toArray(const Matrix16& m, NativeArray<f32>& a);
Matrix16 identity();
// The library's product a x b.
Matrix16 multiply(const Matrix16& a, const Matrix16& b);
void setRotationRadians(Matrix16& m, f32 x, f32 y, f32 z);
Matrix16 ortho(f32 w, f32 h, f32 d);
Matrix16 perspective(f32 fov, f32 aspect, f32 znear, f32 zfar);
} // namespace scriptmatrix

void registerMatrixNamespace(AngelScript::asIScriptEngine* engine);
