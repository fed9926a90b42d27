/*
 * Exposes the bit stream to AngelScript as a reference type that scripts create through a factory
 * and share by counted handles. Members whose C++ signature fits the script declaration are bound
 * directly. The others go through small free functions in the unnamed namespace, which adapt
 * by-value arguments, handles, default arguments or unwanted results and then call the same
 * member. Reading a nested stream is the one method bound with the generic calling convention.
 * Nothing is kept between calls: registration runs against the engine passed in, and all state
 * lives in the stream objects.
 */
#include "data/BitStreamBindings.h"

#include <string>

#include <angelscript.h>

#include "data/BitStream.h"

using namespace AngelScript;

namespace {

// Handles passed to a native function arrive with a reference that the
// function gives back.
struct HandleArg {
    // Null when the script passes a null handle; the destructor then has nothing to give back.
    CBitStream* stream;
    // Runs when the wrapper's scope ends, after the stream call, so the source stays alive while
    // its bits are copied even if the script passed its last reference.
    ~HandleArg()
    {
        if (stream)
            stream->Release();
    }
};

// The script declaration takes the string by value while the member takes a reference, so this
// function supplies the signature that the declaration promises.
void writeString(const std::string str, CBitStream* self) { self->write_string(str); }
void writeVec2f(Vec2f v, CBitStream* self) { self->write_Vec2f(v); }
Vec2f readVec2f(CBitStream* self) { return self->read_Vec2f(); }

void writeBitStreamAll(CBitStream* source, CBitStream* self)
{
    HandleArg arg{source};
    self->writeBitStream(source);
}

// The object comes last here because the OBJLAST convention appends it after the script's
// arguments; index and bits go on as the signed values the script gave.
void writeBitStreamRange(CBitStream* source, int index, int bits, CBitStream* self)
{
    HandleArg arg{source};
    self->writeBitStream(source, index, bits);
}

void writeNested(CBitStream* source, CBitStream* self)
{
    HandleArg arg{source};
    self->write_CBitStream(source);
}

void saferreadNestedGeneric(asIScriptGeneric* gen)
{
    CBitStream* self = static_cast<CBitStream*>(gen->GetObject());
    // The address of argument 0 is the place where the handle is stored, not the stream itself,
    // hence the cast to a pointer to pointer and the one dereference.
    HandleArg target{*static_cast<CBitStream**>(gen->GetAddressOfArg(0))};
    // A script bool is returned as one byte, so the answer is written as exactly 1 or 0.
    gen->SetReturnByte(self->saferead_CBitStream(target.stream) ? 1 : 0);
}

// Default arguments do not pass through a function pointer, so the parameterless script method
// needs this function to supply the value.
void resetBuffer(CBitStream* self) { self->ResetBuffer(true); }
// The script method is declared void, so the answer whether the stream is now compressed is
// dropped; a script cannot tell from this call.
void compress(int level, CBitStream* self) { self->Compress(level); }
void decompress(CBitStream* self) { self->Decompress(); }

} // namespace

// The declarations below use string, Vec2f, TileType and short number names such as u8 and f32,
// which AngelScript does not have built in. They must be registered with the engine before this
// runs, or the methods that name them are refused.
void RegisterCBitStreamBindings(asIScriptEngine* engine)
{
    const char* T = "CBitStream";
    engine->RegisterObjectType(T, sizeof(CBitStream), asOBJ_REF);
    // The handle returned by a factory must already own one reference, which the script later
    // gives back through Release; a new stream's refCount starts at 1 for that.
    engine->RegisterObjectBehaviour(T, asBEHAVE_FACTORY, "CBitStream@ f()", asFUNCTION(CBitStream::Factory), asCALL_CDECL);
    engine->RegisterObjectBehaviour(T, asBEHAVE_ADDREF, "void f()", asMETHOD(CBitStream, AddRef), asCALL_THISCALL);
    engine->RegisterObjectBehaviour(T, asBEHAVE_RELEASE, "void f()", asMETHOD(CBitStream, Release), asCALL_THISCALL);

    // For member pointers, called with the script object as this.
    auto method = [&](const char* decl, const asSFuncPtr& fn) { engine->RegisterObjectMethod(T, decl, fn, asCALL_THISCALL); };
    // For the free functions above, which must take the object as their last parameter.
    auto wrapper = [&](const char* decl, const asSFuncPtr& fn) {
        engine->RegisterObjectMethod(T, decl, fn, asCALL_CDECL_OBJLAST);
    };

    // Text and function must agree in parameter and return types. The engine cannot compare them,
    // so a mismatch shows only when a script calls the method.
    method("void write_s8(s8 v)", asMETHOD(CBitStream, write_s8));
    method("s8 read_s8()", asMETHOD(CBitStream, read_s8));
    method("bool saferead_s8(s8 &out)", asMETHOD(CBitStream, saferead_s8));
    method("void write_u8(u8 v)", asMETHOD(CBitStream, write_u8));
    method("u8 read_u8()", asMETHOD(CBitStream, read_u8));
    method("bool saferead_u8(u8 &out)", asMETHOD(CBitStream, saferead_u8));
    method("void write_s16(s16 v)", asMETHOD(CBitStream, write_s16));
    method("s16 read_s16()", asMETHOD(CBitStream, read_s16));
    method("bool saferead_s16(s16 &out)", asMETHOD(CBitStream, saferead_s16));
    method("void write_u16(u16 v)", asMETHOD(CBitStream, write_u16));
    method("u16 read_u16()", asMETHOD(CBitStream, read_u16));
    method("bool saferead_u16(u16 &out)", asMETHOD(CBitStream, saferead_u16));
    // Network ids, like tile types further down, travel as plain u16 values, so they are bound to
    // the u16 members and produce the same bits.
    method("void write_netid(u16 v)", asMETHOD(CBitStream, write_u16));
    method("u16 read_netid()", asMETHOD(CBitStream, read_u16));
    method("bool saferead_netid(u16 &out)", asMETHOD(CBitStream, saferead_u16));
    method("void write_s32(s32 v)", asMETHOD(CBitStream, write_s32));
    method("s32 read_s32()", asMETHOD(CBitStream, read_s32));
    method("bool saferead_s32(s32 &out)", asMETHOD(CBitStream, saferead_s32));
    method("void write_u32(u32 v)", asMETHOD(CBitStream, write_u32));
    method("u32 read_u32()", asMETHOD(CBitStream, read_u32));
    method("bool saferead_u32(u32 &out)", asMETHOD(CBitStream, saferead_u32));
    method("void write_f32(f32 v)", asMETHOD(CBitStream, write_f32));
    method("f32 read_f32()", asMETHOD(CBitStream, read_f32));
    method("bool saferead_f32(f32 &out)", asMETHOD(CBitStream, saferead_f32));
    method("void write_bool(bool v)", asMETHOD(CBitStream, write_bool));
    method("bool read_bool()", asMETHOD(CBitStream, read_bool));
    method("bool saferead_bool(bool &out)", asMETHOD(CBitStream, saferead_bool));
    wrapper("void write_string(string str)", asFUNCTION(writeString));
    method("string read_string()", asMETHOD(CBitStream, read_string));
    method("bool saferead_string(string &out)", asMETHOD(CBitStream, saferead_string));
    wrapper("void write_Vec2f(Vec2f v)", asFUNCTION(writeVec2f));
    wrapper("Vec2f read_Vec2f()", asFUNCTION(readVec2f));
    method("bool saferead_Vec2f(Vec2f &out)", asMETHOD(CBitStream, saferead_Vec2f));
    method("void write_TileType(TileType v)", asMETHOD(CBitStream, write_u16));
    method("TileType read_TileType()", asMETHOD(CBitStream, read_u16));
    method("bool saferead_TileType(TileType &out)", asMETHOD(CBitStream, saferead_u16));

    method("void overwrite_at_bit_s8(uint bit, s8 v)", asMETHOD(CBitStream, overwrite_at_bit_s8));
    // The argument is a bit index although the declaration names it byte: the third byte of a
    // stream starts at 16, not at 2.
    method("s8 read_at_bit_s8(uint byte)", asMETHOD(CBitStream, read_at_bit_s8));
    method("void overwrite_at_bit_u8(uint bit, u8 v)", asMETHOD(CBitStream, overwrite_at_bit_u8));
    method("u8 read_at_bit_u8(uint byte)", asMETHOD(CBitStream, read_at_bit_u8));
    method("void overwrite_at_bit_s16(uint bit, s16 v)", asMETHOD(CBitStream, overwrite_at_bit_s16));
    method("s16 read_at_bit_s16(uint byte)", asMETHOD(CBitStream, read_at_bit_s16));
    method("void overwrite_at_bit_u16(uint bit, u16 v)", asMETHOD(CBitStream, overwrite_at_bit_u16));
    method("u16 read_at_bit_u16(uint byte)", asMETHOD(CBitStream, read_at_bit_u16));
    method("void overwrite_at_bit_s32(uint bit, s32 v)", asMETHOD(CBitStream, overwrite_at_bit_s32));
    method("s32 read_at_bit_s32(uint byte)", asMETHOD(CBitStream, read_at_bit_s32));
    method("void overwrite_at_bit_u32(uint bit, u32 v)", asMETHOD(CBitStream, overwrite_at_bit_u32));
    method("u32 read_at_bit_u32(uint byte)", asMETHOD(CBitStream, read_at_bit_u32));
    method("void overwrite_at_bit_f32(uint bit, f32 v)", asMETHOD(CBitStream, overwrite_at_bit_f32));
    method("f32 read_at_bit_f32(uint byte)", asMETHOD(CBitStream, read_at_bit_f32));

    method("void ResetBitIndex()", asMETHOD(CBitStream, ResetBitIndex));
    // The same member as ResetBitIndex: it only rewinds the cursor, while the content and the used
    // count stay.
    method("void Reset()", asMETHOD(CBitStream, ResetBitIndex));
    method("void SetBitIndex(uint Index)", asMETHOD(CBitStream, SetBitIndex));
    method("uint getBitIndex()", asMETHOD(CBitStream, getBitIndex));
    wrapper("void ResetBuffer()", asFUNCTION(resetBuffer));
    method("void Clear()", asMETHOD(CBitStream, Clear));
    method("uint getBitsUsed()", asMETHOD(CBitStream, getBitsUsed));
    method("uint getBytesUsed()", asMETHOD(CBitStream, getBytesUsed));
    method("uint Length()", asMETHOD(CBitStream, Length));
    method("bool isBufferEnd()", asMETHOD(CBitStream, isBufferEnd));
    wrapper("void writeBitStream(CBitStream@ bitstream)", asFUNCTION(writeBitStreamAll));
    wrapper("void write_CBitStream(CBitStream@ bitstream)", asFUNCTION(writeNested));
    // Registered directly because neither helper above passes asCALL_GENERIC.
    engine->RegisterObjectMethod(T, "bool saferead_CBitStream(CBitStream@ bitstream)", asFUNCTION(saferreadNestedGeneric),
                                 asCALL_GENERIC);
    // Overloads the one-argument form; the engine picks between them by the argument list.
    wrapper("void writeBitStream(CBitStream@ bitstream, int index, int bits)", asFUNCTION(writeBitStreamRange));
    // Script assignment goes to opAssign and not to the C++ operator=, so the cursor ends after
    // the copied bits and does not take the other stream's position.
    method("CBitStream& opAssign(const CBitStream &in)", asMETHOD(CBitStream, opAssign));
    wrapper("void Compress(int level)", asFUNCTION(compress));
    wrapper("void Decompress()", asFUNCTION(decompress));
}
