/*
 * Turns requests for x86-64 instructions into machine code bytes at a moving cursor. Most operand
 * forms pass through encodeMemPrefixed or encodeRegPrefixed, which keep the order prefix, REX,
 * opcode, ModRM; immediates are appended by the calling method afterwards. r11 serves as scratch
 * for far addresses, far targets and wide immediates, so a value kept there can be lost. Forward
 * jumps come in pairs: the open call leaves a blank displacement and returns its place, and the
 * close call fills it once the cursor stands at the target.
 */
#include "jit/AsmEmitter.h"

#include <cstring>

namespace {

bool fitsInt8(std::int64_t v) { return v >= -128 && v <= 127; }
bool fitsInt32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Being noreturn, this can end a switch default without the compiler expecting a value there, as
// with ss in modrm.
[[noreturn]] void misuse(const char* what) { throw JitError(what); }

} // namespace

// Writes at the cursor without checking for room, so the caller must have it. memcpy is used
// because code positions are rarely aligned; the bytes land in host order, which on x86 is the
// little-endian order instructions need.
void CAsmEmitter::dword(std::uint32_t v)
{
    std::memcpy(cursor, &v, 4);
    cursor += 4;
}

void CAsmEmitter::qword(std::uint64_t v)
{
    std::memcpy(cursor, &v, 8);
    cursor += 8;
}

// Emits a REX prefix when one of its bits is needed or force is set. Register numbers 8 to 15 do
// not fit the three-bit fields of ModRM and SIB, so their fourth bit goes here; 0xFF marks an
// absent operand. For example, w with base 9 gives 0x40 | 0x08 | 0x01 = 0x49.
void CAsmEmitter::rexIf(bool w, std::uint8_t reg, std::uint8_t index, std::uint8_t base, bool force)
{
    std::uint8_t rex = 0x40;
    if (w)
        rex |= 0x08;
    if (reg != 0xFF && (reg & 8))
        rex |= 0x04;
    if (index != 0xFF && (index & 8))
        rex |= 0x02;
    if (base != 0xFF && (base & 8))
        rex |= 0x01;
    if (rex != 0x40 || force)
        byte(rex);
}

// Writes ModRM, an optional SIB byte and the displacement for a memory operand. regField is either
// a register number or an opcode extension digit; its fourth bit, if set, must already have gone
// out through rexIf.
void CAsmEmitter::modrm(std::uint8_t regField, const AsmMem& m)
{
    const std::uint8_t r = std::uint8_t((regField & 7) << 3);
    if (m.base == 0xFF) {
        // Absolute address in the low 2 GB: no base, no index.
        byte(std::uint8_t(0x04 | r));
        // In 64-bit mode the short form without a base means an address relative to the next
        // instruction, so a plain absolute address has to take this SIB form with neither base nor
        // index. The processor sign-extends the 32 bits, hence the 2 GB limit.
        byte(0x25);
        dword(std::uint32_t(m.absolute));
        return;
    }
    const std::uint8_t low = m.base & 7;
    std::uint8_t mod;
    // Low bits 5 (rbp, r13) with mode 0 would mean "no base", so those bases get an explicit zero
    // byte as displacement. Otherwise zero needs no byte, -128 to 127 takes one, and a value such
    // as 200 takes four.
    if (m.displacement == 0 && low != 5)
        mod = 0x00;
    else if (fitsInt8(m.displacement))
        mod = 0x40;
    else
        mod = 0x80;
    // A scale of 0 means there is no index, whatever the index field holds.
    if (m.scale == 0) {
        byte(std::uint8_t(mod | r | low));
        // Low bits 4 (rsp, r12) in ModRM announce a SIB byte, so such a base needs one even
        // without an index; 0x24 says "no index, base 4".
        if (low == 4)
            byte(0x24);
    } else {
        std::uint8_t ss;
        switch (m.scale) {
        case 1: ss = 0; break;
        case 2: ss = 1; break;
        case 4: ss = 2; break;
        case 8: ss = 3; break;
        default: misuse("invalid index scale");
        }
        if ((m.index & 7) == 4)
            misuse("rsp or r12 cannot be an index");
        byte(std::uint8_t(mod | r | 4));
        // Example: base 0, index 1, scale 8 gives ss 3, so the byte is 0xC0 | 0x08 | 0 = 0xC8.
        byte(std::uint8_t((ss << 6) | ((m.index & 7) << 3) | low));
    }
    if (mod == 0x40)
        byte(std::uint8_t(std::int8_t(m.displacement)));
    else if (mod == 0x80)
        dword(std::uint32_t(m.displacement));
}

void CAsmEmitter::encodeMem(bool op16, bool w, std::initializer_list<std::uint8_t> opcode, std::uint8_t regField,
                            const AsmMem& in, bool /*byteReg*/)
{
    encodeMemPrefixed(op16 ? 0x66 : 0, w, opcode, regField, in);
}

// Common path for memory operands. A far absolute address costs an extra instruction and
// overwrites r11, so the other operand must not be r11 in that case. The extra instruction is a
// mov, which leaves the flags as they were.
void CAsmEmitter::encodeMemPrefixed(std::uint8_t prefix, bool w, std::initializer_list<std::uint8_t> opcode,
                                    std::uint8_t regField, const AsmMem& in)
{
    AsmMem m = in;
    if (m.base == 0xFF) {
        if (m.absolute == 0)
            misuse("memory operand without address");
        if (m.absolute > 0x7FFFFFFFu) {
            // Out of reach of a 32-bit address: through r11.
            byte(0x49);
            // 0x49 0xBB is the 64-bit immediate move into r11. It is a complete instruction, so it
            // has to come before the prefix of the real one.
            byte(0xBB);
            qword(m.absolute);
            m = AsmMem::at(asmreg::r11, 0, m.width);
        }
    }
    // The processor honours REX only directly before the opcode, so a 0x66, 0xF2 or 0xF3 prefix
    // must go out first.
    if (prefix)
        byte(prefix);
    rexIf(w, regField, m.scale ? m.index : 0xFF, m.base);
    for (std::uint8_t b : opcode)
        byte(b);
    modrm(regField, m);
}

void CAsmEmitter::encodeReg(bool op16, bool w, std::initializer_list<std::uint8_t> opcode, std::uint8_t regField,
                            std::uint8_t rm, bool /*byteReg*/)
{
    encodeRegPrefixed(op16 ? 0x66 : 0, w, opcode, regField, rm);
}

void CAsmEmitter::encodeRegPrefixed(std::uint8_t prefix, bool w, std::initializer_list<std::uint8_t> opcode,
                                    std::uint8_t regField, std::uint8_t rm)
{
    if (prefix)
        byte(prefix);
    rexIf(w, regField, 0xFF, rm);
    for (std::uint8_t b : opcode)
        byte(b);
    // The top bits 0xC0 select register-to-register mode. With regField 1 and rm 0 the byte is
    // 0xC8.
    byte(std::uint8_t(0xC0 | ((regField & 7) << 3) | (rm & 7)));
}

// Only width 64 is told apart: narrower moves are encoded as 32-bit ones, so they copy the low 32
// bits and clear the upper half of dst.
void CAsmEmitter::mov(AsmReg dst, AsmReg src)
{
    if (dst.isXmm() || src.isXmm())
        misuse("general and xmm registers mixed in a move");
    // A 32-bit move onto itself is kept: it clears the upper half.
    if (dst.code == src.code && dst.width == 64)
        return;
    // Opcode 0x89 stores the reg field into the rm operand, which is why the source is passed
    // first.
    encodeReg(false, dst.width == 64, {0x89}, src.code, dst.code);
}

// The 8- and 16-bit loads leave the remaining bits of dst unchanged, while a 32-bit load clears
// the upper half. Use movzx or movsx where the whole register must be defined.
void CAsmEmitter::mov(AsmReg dst, const AsmMem& src)
{
    switch (dst.width) {
    case 8: encodeMem(false, false, {0x8A}, dst.code, src); break;
    case 16: encodeMem(true, false, {0x8B}, dst.code, src); break;
    case 32: encodeMem(false, false, {0x8B}, dst.code, src); break;
    case 64: encodeMem(false, true, {0x8B}, dst.code, src); break;
    default: misuse("bad register width");
    }
}

void CAsmEmitter::mov(const AsmMem& dst, AsmReg src)
{
    switch (src.width) {
    case 8: encodeMem(false, false, {0x88}, src.code, dst); break;
    case 16: encodeMem(true, false, {0x89}, src.code, dst); break;
    case 32: encodeMem(false, false, {0x89}, src.code, dst); break;
    case 64: encodeMem(false, true, {0x89}, src.code, dst); break;
    default: misuse("bad register width");
    }
}

// Loads the low dst.width bits of imm and drops the rest. The register number is part of the
// opcode byte, so there is no ModRM, and its fourth bit travels in the REX base bit. The 32-bit
// form also zeroes the upper half.
void CAsmEmitter::movImm(AsmReg dst, std::uint64_t imm)
{
    switch (dst.width) {
    case 8:
        rexIf(false, 0xFF, 0xFF, dst.code);
        byte(std::uint8_t(0xB0 + (dst.code & 7)));
        byte(std::uint8_t(imm));
        break;
    case 16:
        byte(0x66);
        rexIf(false, 0xFF, 0xFF, dst.code);
        byte(std::uint8_t(0xB8 + (dst.code & 7)));
        byte(std::uint8_t(imm));
        byte(std::uint8_t(imm >> 8));
        break;
    case 32:
        rexIf(false, 0xFF, 0xFF, dst.code);
        byte(std::uint8_t(0xB8 + (dst.code & 7)));
        dword(std::uint32_t(imm));
        break;
    case 64:
        rexIf(true, 0xFF, 0xFF, dst.code);
        byte(std::uint8_t(0xB8 + (dst.code & 7)));
        qword(imm);
        break;
    default: misuse("bad register width");
    }
}

void CAsmEmitter::movPtr(AsmReg dst, const void* ptr)
{
    // Null takes the shorter 32-bit move, whose implicit clearing of the upper half still yields a
    // full 64-bit zero.
    if (!ptr)
        movImm(dst.as(32), 0);
    else
        movImm(dst.as(64), reinterpret_cast<std::uintptr_t>(ptr));
}

// dst.width decides how much is stored. The 64-bit form has only a 32-bit immediate, which the
// processor sign-extends: -1 fills all eight bytes with 0xFF. Use movImm64 for values that this
// would change.
void CAsmEmitter::movImm(const AsmMem& dst, std::int32_t imm)
{
    switch (dst.width) {
    case 8:
        encodeMem(false, false, {0xC6}, 0, dst);
        byte(std::uint8_t(imm));
        break;
    case 16:
        encodeMem(true, false, {0xC7}, 0, dst);
        byte(std::uint8_t(imm));
        byte(std::uint8_t(imm >> 8));
        break;
    case 32:
    case 64:
        encodeMem(false, dst.width == 64, {0xC7}, 0, dst);
        dword(std::uint32_t(imm));
        break;
    default: misuse("bad memory width");
    }
}

void CAsmEmitter::movImm64(const AsmMem& dst, std::uint64_t imm)
{
    // These values have bit 31 clear, so sign extension leaves them intact and a single store is
    // enough.
    if (imm <= 0x7FFFFFFEu) {
        movImm(dst.withWidth(64), std::int32_t(imm));
        return;
    }
    if (dst.base == 0xFF && dst.absolute > 0x7FFFFFFFu) {
        // r11 is taken by the address: two 32-bit halves.
        movImm(dst.withWidth(32), std::int32_t(std::uint32_t(imm)));
        AsmMem high = dst.withWidth(32);
        high.absolute += 4;
        // For 0x1122334455667788 the first store writes 0x55667788 at the address and this one
        // 0x11223344 four bytes on. The two stores are separate, so the change is not atomic. Each
        // reloads r11 with its own address.
        movImm(high, std::int32_t(std::uint32_t(imm >> 32)));
        return;
    }
    // The immediate is about to be loaded into r11, which would destroy an address built on it
    // before the store uses it.
    if (dst.base == asmreg::r11 || (dst.scale && dst.index == asmreg::r11))
        misuse("r11 is the assembler's scratch");
    movImm(asmreg::q(asmreg::r11), imm);
    mov(dst.withWidth(64), asmreg::q(asmreg::r11));
}

// Computes the address without reading memory, as a 64-bit result whatever dst.width says.
void CAsmEmitter::lea(AsmReg dst, const AsmMem& src)
{
    if (src.base == 0xFF)
        misuse("lea of an absolute address");
    encodeMem(false, true, {0x8D}, dst.code, src);
}

// Reads the low byte of src8 whatever its width field says. A 32-bit destination is enough to
// clear the whole 64-bit register.
void CAsmEmitter::movzx(AsmReg dst, AsmReg src8)
{
    if (dst.width == 8 || dst.width == 16)
        misuse("movzx into an 8- or 16-bit register");
    encodeReg(false, dst.width == 64, {0x0F, 0xB6}, dst.code, src8.code);
}

void CAsmEmitter::movzx(AsmReg dst, const AsmMem& src)
{
    if (dst.width == 8 || dst.width == 16)
        misuse("movzx into an 8- or 16-bit register");
    // The source width picks the opcode: 16 reads a word, and any other width is read as a byte.
    encodeMem(false, dst.width == 64, {0x0F, std::uint8_t(src.width == 16 ? 0xB7 : 0xB6)}, dst.code, src);
}

// Reads 32 bits and sign-extends them to 64, regardless of the widths recorded in the operands.
void CAsmEmitter::movsxd(AsmReg dst, const AsmMem& src)
{
    encodeMem(false, true, {0x63}, dst.code, src);
}

// An exchange with memory is locked by the processor itself, so it is atomic without a lock
// prefix.
void CAsmEmitter::xchg(const AsmMem& m, AsmReg r)
{
    switch (r.width) {
    case 8: encodeMem(false, false, {0x86}, r.code, m); break;
    case 16: encodeMem(true, false, {0x87}, r.code, m); break;
    default: encodeMem(false, r.width == 64, {0x87}, r.code, m); break;
    }
}

// The numeric value of op is the x86 operation number: times 8 it gives the opcode base, and in
// the immediate forms it is the ModRM digit. Base + 2 and + 3 read memory into a register. For op
// 5, the base is 0x28 and the 32-bit load form 0x2B.
void CAsmEmitter::alu(AsmAlu op, AsmReg dst, const AsmMem& src)
{
    const std::uint8_t base = std::uint8_t(std::uint8_t(op) * 8);
    switch (dst.width) {
    case 8: encodeMem(false, false, {std::uint8_t(base + 2)}, dst.code, src); break;
    case 16: encodeMem(true, false, {std::uint8_t(base + 3)}, dst.code, src); break;
    default: encodeMem(false, dst.width == 64, {std::uint8_t(base + 3)}, dst.code, src); break;
    }
}

// Uses the base + 0 and + 1 forms, where the rm operand is the destination; so src goes into the
// reg field, the reverse of the memory overload.
void CAsmEmitter::alu(AsmAlu op, AsmReg dst, AsmReg src)
{
    const std::uint8_t base = std::uint8_t(std::uint8_t(op) * 8);
    switch (dst.width) {
    case 8: encodeReg(false, false, {base}, src.code, dst.code); break;
    case 16: encodeReg(true, false, {std::uint8_t(base + 1)}, src.code, dst.code); break;
    default: encodeReg(false, dst.width == 64, {std::uint8_t(base + 1)}, src.code, dst.code); break;
    }
}

void CAsmEmitter::alu(AsmAlu op, AsmReg dst, std::int32_t imm)
{
    // Adding or subtracting zero emits nothing, so the flags keep their old state and a 32-bit dst
    // keeps its upper half. Code that tests flags afterwards must not depend on this form with a
    // zero immediate.
    if (imm == 0 && (op == AsmAlu::Add || op == AsmAlu::Sub))
        return;
    const std::uint8_t ext = std::uint8_t(op);
    if (dst.width == 8) {
        encodeReg(false, false, {0x80}, ext, dst.code);
        byte(std::uint8_t(imm));
    } else if (fitsInt8(imm)) {
        encodeReg(dst.width == 16, dst.width == 64, {0x83}, ext, dst.code);
        byte(std::uint8_t(std::int8_t(imm)));
    } else if (dst.width == 16) {
        encodeReg(true, false, {0x81}, ext, dst.code);
        byte(std::uint8_t(imm));
        byte(std::uint8_t(imm >> 8));
    } else {
        encodeReg(false, dst.width == 64, {0x81}, ext, dst.code);
        dword(std::uint32_t(imm));
    }
}

// Chooses the immediate size as the register overload does, but zero is still emitted here, so the
// flags are set even when adding 0.
void CAsmEmitter::alu(AsmAlu op, const AsmMem& dst, std::int32_t imm)
{
    const std::uint8_t ext = std::uint8_t(op);
    if (dst.width == 8) {
        encodeMem(false, false, {0x80}, ext, dst);
        byte(std::uint8_t(imm));
    } else if (fitsInt8(imm)) {
        encodeMem(dst.width == 16, dst.width == 64, {0x83}, ext, dst);
        byte(std::uint8_t(std::int8_t(imm)));
    } else if (dst.width == 16) {
        encodeMem(true, false, {0x81}, ext, dst);
        byte(std::uint8_t(imm));
        byte(std::uint8_t(imm >> 8));
    } else {
        encodeMem(false, dst.width == 64, {0x81}, ext, dst);
        dword(std::uint32_t(imm));
    }
}

// The value of op goes out as the ModRM digit. Inc and Dec belong to another opcode group
// (0xFE/0xFF) than the remaining operations (0xF6/0xF7), and the lower opcode of each pair is the
// byte form.
void CAsmEmitter::unary(AsmUnary op, const AsmMem& m)
{
    const bool incdec = op == AsmUnary::Inc || op == AsmUnary::Dec;
    if (m.width == 8)
        encodeMem(false, false, {std::uint8_t(incdec ? 0xFE : 0xF6)}, std::uint8_t(op), m);
    else
        encodeMem(m.width == 16, m.width == 64, {std::uint8_t(incdec ? 0xFF : 0xF7)}, std::uint8_t(op), m);
}

void CAsmEmitter::unary(AsmUnary op, AsmReg r)
{
    const bool incdec = op == AsmUnary::Inc || op == AsmUnary::Dec;
    if (r.width == 8)
        encodeReg(false, false, {std::uint8_t(incdec ? 0xFE : 0xF6)}, std::uint8_t(op), r.code);
    else
        encodeReg(r.width == 16, r.width == 64, {std::uint8_t(incdec ? 0xFF : 0xF7)}, std::uint8_t(op), r.code);
}

// The instruction takes its count from cl implicitly, so count is not encoded; it is passed so
// that a wrong register is refused here.
void CAsmEmitter::shiftCl(AsmShift op, AsmReg r, AsmReg count)
{
    if (count.code != asmreg::rcx)
        throw JitError("Can only rotate by ECX");
    encodeReg(r.width == 16, r.width == 64, {std::uint8_t(r.width == 8 ? 0xD2 : 0xD3)}, std::uint8_t(op), r.code);
}

// Writes one byte, 0 or 1, and leaves the rest of the register alone; widen it with movzx before
// using more than the low byte. Conditions are added to 0x90, so AsmCond values must be the x86
// condition numbers.
void CAsmEmitter::setcc(AsmCond c, AsmReg r8)
{
    if (c >= CondAlways)
        misuse("setcc without a condition");
    encodeReg(false, false, {0x0F, std::uint8_t(0x90 + c)}, 0, r8.code);
}

// Push and pop are 64-bit by default, so REX is needed just to reach r8 to r15.
void CAsmEmitter::push(AsmReg r)
{
    if (r.code & 8)
        byte(0x41);
    byte(std::uint8_t(0x50 + (r.code & 7)));
}

void CAsmEmitter::pop(AsmReg r)
{
    if (r.code & 8)
        byte(0x41);
    byte(std::uint8_t(0x58 + (r.code & 7)));
}

void CAsmEmitter::push(const AsmMem& m) { encodeMem(false, false, {0xFF}, 6, m); }

void CAsmEmitter::callReg(AsmReg r) { encodeReg(false, false, {0xFF}, 2, r.code); }

void CAsmEmitter::jmpReg(AsmReg r) { encodeReg(false, false, {0xFF}, 4, r.code); }

// Jumps to a known address with the shortest form that reaches. The far form overwrites r11.
void CAsmEmitter::jumpTo(AsmCond c, const void* target)
{
    const std::int64_t d = reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(cursor);
    // d counts from the start of the jump, but the processor counts from its end. The short form
    // is 2 bytes long, so d - 2 must lie in -128 to 127, giving -126 to 129. The longer forms
    // subtract their lengths of 5 and 6 in the same way.
    if (d >= -126 && d <= 129) {
        byte(c == CondAlways ? 0xEB : std::uint8_t(0x70 + c));
        byte(std::uint8_t(std::int8_t(d - 2)));
        return;
    }
    if (c == CondAlways && fitsInt32(d - 5)) {
        byte(0xE9);
        dword(std::uint32_t(std::int32_t(d - 5)));
        return;
    }
    if (c != CondAlways && fitsInt32(d - 6)) {
        byte(0x0F);
        byte(std::uint8_t(0x80 + c));
        dword(std::uint32_t(std::int32_t(d - 6)));
        return;
    }
    // Out of reach of rel32: through r11, behind the opposite condition.
    std::uint8_t* skip = nullptr;
    // x86 numbers conditions in opposite pairs, so flipping the lowest bit negates one. The
    // negated jump skips the 64-bit load and the indirect jump, 13 bytes for a non-null target,
    // well within short range.
    if (c != CondAlways)
        skip = openShortJump(AsmCond(c ^ 1));
    movPtr(asmreg::q(asmreg::r11), target);
    jmpReg(asmreg::q(asmreg::r11));
    if (skip)
        closeShortJump(skip);
}

// Returns the place of the blank displacement byte, to be handed to closeShortJump when the cursor
// has reached the target.
std::uint8_t* CAsmEmitter::openShortJump(AsmCond c)
{
    byte(c == CondAlways ? 0xEB : std::uint8_t(0x70 + c));
    byte(0);
    return cursor - 1;
}

void CAsmEmitter::closeShortJump(std::uint8_t* place)
{
    // The displacement counts from the byte after place. If 13 bytes were emitted since the
    // opening, rel is 13.
    const std::int64_t rel = cursor - (place + 1);
    if (!fitsInt8(rel))
        throw JitError("Short jump too long.");
    *place = std::uint8_t(std::int8_t(rel));
}

// Returns the place of a blank 32-bit displacement for closeJump.
std::uint8_t* CAsmEmitter::openJump(AsmCond c)
{
    if (c == CondAlways) {
        byte(0xE9);
    } else {
        byte(0x0F);
        byte(std::uint8_t(0x80 + c));
    }
    dword(0);
    // Sets aside room for a far stub in case the target ends up on another page: loading r11 takes
    // 10 bytes and the jump through it 3, which fits in 16.
    jumpReserve += 16;
    return cursor - 4;
}

// Points an opened jump at the current cursor, so call it exactly when the target is about to be
// emitted.
void CAsmEmitter::closeJump(std::uint8_t* place)
{
    const std::int64_t rel = cursor - place - 4;
    const bool reaches = fitsInt32(rel);
    if (place >= pageStart) {
        if (!reaches)
            throw JitError("Inside-page long jump too long.");
        std::int32_t v = std::int32_t(rel);
        std::memcpy(place, &v, 4);
        // A jump closed within its page needs no stub, so its reserve is given back.
        jumpReserve -= 16;
        return;
    }
    if (reaches) {
        std::int32_t v = std::int32_t(rel);
        std::memcpy(place, &v, 4);
        return;
    }
    // The jump was opened on the page before: a far stub in that page's reserve.
    std::uint8_t* back = cursor;
    std::uint8_t* target = cursor;
    const std::int64_t toStub = stubArea - place - 4;
    if (!fitsInt32(toStub))
        throw JitError("Multi-page drifting! Can't recover from this.");
    // The cursor is moved to the stub area for a moment so that the normal emit methods write
    // there. stubArea then advances past this stub so the next one does not overwrite it, and the
    // cursor returns to the target.
    cursor = stubArea;
    movPtr(asmreg::q(asmreg::r11), target);
    jmpReg(asmreg::q(asmreg::r11));
    stubArea = cursor;
    cursor = back;
    // The original jump now goes to the stub, which carries on to the real target through r11.
    std::int32_t v = std::int32_t(toStub);
    std::memcpy(place, &v, 4);
}

// Calls directly if the target is within 32-bit reach of the end of the 5-byte call, otherwise
// through r11, whose old value is then lost. Argument registers are not touched.
void CAsmEmitter::callAddress(const void* target)
{
    const std::int64_t rel = reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(cursor + 5);
    if (fitsInt32(rel)) {
        byte(0xE8);
        dword(std::uint32_t(std::int32_t(rel)));
        return;
    }
    const std::uint64_t t = reinterpret_cast<std::uintptr_t>(target);
    if (t <= 0xFFFFFFFFu) {
        // 0x41 0xBB is the 32-bit move into r11, which clears the upper half; it takes 6 bytes
        // instead of the 10 of the full load.
        byte(0x41);
        byte(0xBB);
        dword(std::uint32_t(t));
    } else {
        movImm(asmreg::q(asmreg::r11), t);
    }
    callReg(asmreg::q(asmreg::r11));
}

// Prefix 0xF2 selects double and 0xF3 single precision. Loading from memory also zeroes the rest
// of the xmm register.
void CAsmEmitter::sseLoad(AsmReg xmm, const AsmMem& m, bool dbl)
{
    encodeMemPrefixed(dbl ? 0xF2 : 0xF3, false, {0x0F, 0x10}, xmm.code, m);
}

void CAsmEmitter::sseStore(const AsmMem& m, AsmReg xmm, bool dbl)
{
    encodeMemPrefixed(dbl ? 0xF2 : 0xF3, false, {0x0F, 0x11}, xmm.code, m);
}

// op is the second opcode byte and is emitted unchecked; 0x58, for example, is addition.
void CAsmEmitter::sseArith(std::uint8_t op, AsmReg dst, AsmReg src, bool dbl)
{
    encodeRegPrefixed(dbl ? 0xF2 : 0xF3, false, {0x0F, op}, dst.code, src.code);
}

// Here 0x66 selects double and no prefix single precision, unlike the arithmetic forms. The result
// goes to the flags as for an unsigned compare; a NaN operand sets zero, parity and carry
// together, so parity must be tested to tell it from equality.
void CAsmEmitter::ucomis(AsmReg xmm, const AsmMem& m, bool dbl)
{
    encodeMemPrefixed(dbl ? 0x66 : 0, false, {0x0F, 0x2E}, xmm.code, m);
}

void CAsmEmitter::ucomis(AsmReg xmm, AsmReg other, bool dbl)
{
    encodeRegPrefixed(dbl ? 0x66 : 0, false, {0x0F, 0x2E}, xmm.code, other.code);
}

void CAsmEmitter::movdToXmm(AsmReg xmm, AsmReg gpr)
{
    encodeRegPrefixed(0x66, gpr.width == 64, {0x0F, 0x6E}, xmm.code, gpr.code);
}

// The xmm register stays in the reg field in both directions and the opcode alone sets the
// direction, so the arguments are swapped here. The width of gpr chooses between 32 and 64 bits.
void CAsmEmitter::movdFromXmm(AsmReg gpr, AsmReg xmm)
{
    encodeRegPrefixed(0x66, gpr.width == 64, {0x0F, 0x7E}, xmm.code, gpr.code);
}

void CAsmEmitter::test(AsmReg a, AsmReg b)
{
    if (a.width == 8)
        encodeReg(false, false, {0x84}, b.code, a.code);
    else
        encodeReg(a.width == 16, a.width == 64, {0x85}, b.code, a.code);
}

void CAsmEmitter::movsx(AsmReg dst, const AsmMem& src)
{
    if (dst.width == 8 || dst.width == 16)
        misuse("movsx into an 8- or 16-bit register");
    encodeMem(false, dst.width == 64, {0x0F, std::uint8_t(src.width == 16 ? 0xBF : 0xBE)}, dst.code, src);
}

void CAsmEmitter::imul(AsmReg dst, const AsmMem& src)
{
    if (dst.width != 32 && dst.width != 64)
        misuse("imul of a narrow register");
    encodeMem(false, dst.width == 64, {0x0F, 0xAF}, dst.code, src);
}

// Stores src times imm in dst; the old value of dst plays no part. The immediate is sign-extended,
// with a one-byte form for -128 to 127.
void CAsmEmitter::imul(AsmReg dst, const AsmMem& src, std::int32_t imm)
{
    if (dst.width != 32 && dst.width != 64)
        misuse("imul of a narrow register");
    if (fitsInt8(imm)) {
        encodeMem(false, dst.width == 64, {0x6B}, dst.code, src);
        byte(std::uint8_t(std::int8_t(imm)));
    } else {
        encodeMem(false, dst.width == 64, {0x69}, dst.code, src);
        dword(std::uint32_t(imm));
    }
}

// Spreads the sign of eax into edx, or of rax into rdx when wide, as a signed division expects.
// With eax = -7, edx becomes 0xFFFFFFFF. The former content of rdx is lost.
void CAsmEmitter::signExtendAccumulator(bool wide)
{
    if (wide)
        byte(0x48);
    byte(0x99);
}

void CAsmEmitter::sseArith(std::uint8_t op, AsmReg dst, const AsmMem& src, bool dbl)
{
    encodeMemPrefixed(dbl ? 0xF2 : 0xF3, false, {0x0F, op}, dst.code, src);
}

// Two independent choices: the prefix sets the floating-point type of the result, while the REX
// width bit tells whether the signed integer source has 32 or 64 bits.
void CAsmEmitter::cvtIntToFloat(AsmReg xmm, const AsmMem& src, bool dbl)
{
    if (src.width != 32 && src.width != 64)
        misuse("conversion from a narrow integer");
    encodeMemPrefixed(dbl ? 0xF2 : 0xF3, src.width == 64, {0x0F, 0x2A}, xmm.code, src);
}

void CAsmEmitter::cvtIntToFloat(AsmReg xmm, AsmReg src, bool dbl)
{
    if (src.width != 32 && src.width != 64)
        misuse("conversion from a narrow integer");
    encodeRegPrefixed(dbl ? 0xF2 : 0xF3, src.width == 64, {0x0F, 0x2A}, xmm.code, src.code);
}

// Opcode 0x2C truncates toward zero, so -2.7 becomes -2. NaN and values out of range yield the
// integer with just the top bit set, for instance 0x80000000 at 32 bits.
void CAsmEmitter::cvtFloatToInt(AsmReg dst, const AsmMem& src, bool fromDouble)
{
    if (dst.width != 32 && dst.width != 64)
        misuse("conversion into a narrow integer");
    encodeMemPrefixed(fromDouble ? 0xF2 : 0xF3, dst.width == 64, {0x0F, 0x2C}, dst.code, src);
}

// The prefix names the source type, so it is the reverse of the other methods: 0xF3 converts
// single to double, 0xF2 double to single.
void CAsmEmitter::cvtFloatToFloat(AsmReg xmm, const AsmMem& src, bool toDouble)
{
    encodeMemPrefixed(toDouble ? 0xF3 : 0xF2, false, {0x0F, 0x5A}, xmm.code, src);
}

void CAsmEmitter::cvtFloatToFloat(AsmReg xmm, AsmReg src, bool toDouble)
{
    encodeRegPrefixed(toDouble ? 0xF3 : 0xF2, false, {0x0F, 0x5A}, xmm.code, src.code);
}

void CAsmEmitter::imul(AsmReg dst, AsmReg src, std::int32_t imm)
{
    if (dst.width != 32 && dst.width != 64)
        misuse("imul of a narrow register");
    if (fitsInt8(imm)) {
        encodeReg(false, dst.width == 64, {0x6B}, dst.code, src.code);
        byte(std::uint8_t(std::int8_t(imm)));
    } else {
        encodeReg(false, dst.width == 64, {0x69}, dst.code, src.code);
        dword(std::uint32_t(imm));
    }
}

void CAsmEmitter::cvtFloatToInt(AsmReg dst, AsmReg xmm, bool fromDouble)
{
    if (dst.width != 32 && dst.width != 64)
        misuse("conversion into a narrow integer");
    encodeRegPrefixed(fromDouble ? 0xF2 : 0xF3, dst.width == 64, {0x0F, 0x2C}, dst.code, xmm.code);
}

// Exclusive-or of the register with itself clears all 128 bits, needs no constant in memory and
// leaves the flags alone.
void CAsmEmitter::sseZero(AsmReg xmm) { encodeRegPrefixed(0, false, {0x0F, 0x57}, xmm.code, xmm.code); }
