/*
 * Gives scripts 4x4 matrix helpers that work on plain float arrays. A function that builds on an
 * old matrix copies the array into a Matrix16, changes that and writes 16 elements back, so a
 * wrong-sized array comes out as a valid matrix built on the identity. The Make functions skip the
 * reading and overwrite whatever the array held. No state is kept between calls.
 */
#include "gfx/script/MatrixBindings.h"

#include <cmath>
#include <string>

#include <angelscript.h>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "console/RateBoundedLine.h"
#include "gfx/script/ScriptRegistration.h"

using namespace AngelScript;
using FloatArray = NativeArray<f32>;

namespace scriptmatrix {

Matrix16 identity()
{
    Matrix16 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

Matrix16 fromArray(const FloatArray& a)
{
    if (a.elements.size() == 16) {
        Matrix16 m;
        for (size_t i = 0; i < 16; ++i)
            m[i] = a.elements[i];
        return m;
    }
    // A script may do so every frame: a few lines a second.
    printLineASecond("matrix of a wrong size", ConsoleColour::ERROR,
                     "Could not convert float[] to matrix - wrong size " + std::to_string(int(a.elements.size())) +
                         " != 16; using identity matrix instead");
    return identity();
}

void toArray(const Matrix16& m, FloatArray& a) { a.elements.assign(m.begin(), m.end()); }

// Row i of the result is row i of b times a, so b is applied first and a second: a scale of 2 on x
// as a and a move of 5 on x as b give into[12] = 5 * 2 = 10.
Matrix16 multiply(const Matrix16& a, const Matrix16& b)
{
    Matrix16 into;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            into[4 * i + j] = b[4 * i] * a[j] + b[4 * i + 1] * a[4 + j] + b[4 * i + 2] * a[8 + j] + b[4 * i + 3] * a[12 + j];
    return into;
}

// Writes the upper 3x3 alone, so the translation survives but an earlier scale is lost. A quarter
// turn about z gives m[1] = 1 and m[4] = -1, with m[0] and m[5] near 0.
void setRotationRadians(Matrix16& m, f32 x, f32 y, f32 z)
{
    // Sines and cosines in single precision, their products in double.
    const f64 cr = std::cos(x), sr = std::sin(x);
    const f64 cp = std::cos(y), sp = std::sin(y);
    const f64 cy = std::cos(z), sy = std::sin(z);
    m[0] = f32(cp * cy);
    m[1] = f32(cp * sy);
    m[2] = f32(-sp);
    const f64 srsp = sr * sp, crsp = cr * sp;
    m[4] = f32(srsp * cy - cr * sy);
    m[5] = f32(srsp * sy + cr * cy);
    m[6] = f32(sr * cp);
    m[8] = f32(crsp * cy + sr * sy);
    m[9] = f32(crsp * sy - sr * cy);
    m[10] = f32(cr * cp);
}

Matrix16 ortho(f32 w, f32 h, f32 d)
{
    // A point (x, y) goes to (2x / w - 1, 1 - 2y / h): with w = 800 and h = 600, (0, 0) lands on
    // (-1, 1) and (800, 600) on (1, -1). Depth 0 to d goes to 1 to -1.
    return Matrix16{2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -2 / d, 0, -1, 1, 1, 1};
}

Matrix16 perspective(f32 fov, f32 aspect, f32 znear, f32 zfar)
{
    // The test is negated as a whole so that a NaN fov, znear or zfar, which fails its comparison,
    // gives the identity too.
    if (!(fov > 0 && f64(fov) < 6.28318530717958 && aspect != 0 && znear > 0 && zfar > znear))
        return identity();
    const f64 f = 1.0 / std::tan(f64(fov) / 2.0);
    Matrix16 m{};
    m[0] = f32(f / aspect);
    m[5] = f32(f);
    // After the division by w, which m[11] makes equal to z, depth is 0 at znear and 1 at zfar:
    // for 1 and 101, z = 101 gives (102.01 - 1.01) / 101 = 1.
    m[10] = zfar / (zfar - znear);
    m[11] = 1;
    m[14] = -znear * zfar / (zfar - znear);
    m[15] = 0;
    return m;
}

} // namespace scriptmatrix

namespace {
using namespace scriptmatrix;

void multiplyInto(const FloatArray& a, const FloatArray& b, FloatArray& into)
{
    // Both operands are copied before the write, so into may be the same array as a or b.
    const Matrix16 ma = fromArray(a);
    const Matrix16 mb = fromArray(b);
    toArray(multiply(ma, mb), into);
}
void multiplyImmediate(FloatArray& a, const FloatArray& b)
{
    const Matrix16 ma = fromArray(a);
    const Matrix16 mb = fromArray(b);
    toArray(multiply(ma, mb), a);
}
void setScale(FloatArray& a, f32 x, f32 y, f32 z)
{
    // The diagonal is replaced, not multiplied: calling twice with 2 leaves 2, not 4.
    Matrix16 m = fromArray(a);
    m[0] = x;
    m[5] = y;
    m[10] = z;
    toArray(m, a);
}
void setTranslation(FloatArray& a, f32 x, f32 y, f32 z)
{
    Matrix16 m = fromArray(a);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    toArray(m, a);
}
void setRotationRadiansIn(FloatArray& a, f32 x, f32 y, f32 z)
{
    Matrix16 m = fromArray(a);
    setRotationRadians(m, x, y, z);
    toArray(m, a);
}
void setRotationDegreesIn(FloatArray& a, f32 x, f32 y, f32 z)
{
    constexpr f32 toRadians = 0.017453292f;
    setRotationRadiansIn(a, x * toRadians, y * toRadians, z * toRadians);
}
void makeIdentity(FloatArray& a) { toArray(identity(), a); }
void makeOrtho(FloatArray& a, f32 w, f32 h, f32 d) { toArray(ortho(w, h, d), a); }
void makePerspective(FloatArray& a, f32 fov, f32 aspect, f32 znear, f32 zfar)
{
    toArray(perspective(fov, aspect, znear, zfar), a);
}
} // namespace

void registerMatrixNamespace(asIScriptEngine* engine)
{
    ScriptRegistration reg(engine, "Matrix");
    // The default namespace is state of the engine, so it is set again at the end; later
    // registrations would otherwise land in Matrix.
    engine->SetDefaultNamespace("Matrix");
    reg.function("void Multiply(const array<f32> &in a, const array<f32> &in b, array<f32> &inout into)",
                 asFUNCTION(multiplyInto));
    reg.function("void MultiplyImmediate(const array<f32> &inout a, const array<f32> &in b)",
                 asFUNCTION(multiplyImmediate));
    reg.function("void SetScale(const array<f32> &inout a, float x, float y, float z)", asFUNCTION(setScale));
    reg.function("void SetTranslation(const array<f32> &inout a, float x, float y, float z)",
                 asFUNCTION(setTranslation));
    reg.function("void SetRotationRadians(const array<f32> &inout a, float x, float y, float z)",
                 asFUNCTION(setRotationRadiansIn));
    reg.function("void SetRotationDegrees(const array<f32> &inout a, float x, float y, float z)",
                 asFUNCTION(setRotationDegreesIn));
    reg.function("void MakeIdentity(const array<f32> &inout a)", asFUNCTION(makeIdentity));
    reg.function("void MakeOrtho(const array<f32> &inout a, f32 w, f32 h, f32 d)", asFUNCTION(makeOrtho));
    reg.function("void MakePerspective(const array<f32> &inout a, f32 fov_rad, f32 aspect, f32 znear, f32 zfar)",
                 asFUNCTION(makePerspective));
    engine->SetDefaultNamespace("");
}
