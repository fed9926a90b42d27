#pragma once
// A small x86-64 assembler: it writes machine code straight at a cursor in a
// code page. It encodes only the forms the script compiler asks for and does
// no register allocation. Misuse and unreachable jumps throw JitError; the
// compiler catches it and leaves the function to the interpreter.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

class JitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Conditions in the x86 order; Always is the unconditional form.
enum AsmCond : std::uint8_t {
    CondO, CondNO, CondB, CondAE, CondE, CondNE, CondBE, CondA,
    CondS, CondNS, CondP, CondNP, CondL, CondGE, CondLE, CondG, CondAlways
};

// General registers 0-15 in x86 numbering; xmm0-15 are 16-31.
struct AsmReg
{
    std::uint8_t code;
    std::uint8_t width; // 8, 16, 32 or 64
    bool isXmm() const { return code >= 16; }
    AsmReg as(int w) const { return AsmReg{code, std::uint8_t(w)}; }
};

namespace asmreg {
constexpr std::uint8_t rax = 0, rcx = 1, rdx = 2, rbx = 3, rsp = 4, rbp = 5, rsi = 6, rdi = 7;
constexpr std::uint8_t r8 = 8, r9 = 9, r10 = 10, r11 = 11, r12 = 12, r13 = 13, r14 = 14, r15 = 15;
constexpr std::uint8_t xmm0 = 16;
inline AsmReg q(std::uint8_t c) { return AsmReg{c, 64}; }
inline AsmReg d(std::uint8_t c) { return AsmReg{c, 32}; }
inline AsmReg w(std::uint8_t c) { return AsmReg{c, 16}; }
inline AsmReg b(std::uint8_t c) { return AsmReg{c, 8}; }
} // namespace asmreg

// A memory operand: [base + index*scale + displacement] or an absolute address.
struct AsmMem
{
    std::uint64_t absolute = 0;
    std::int32_t displacement = 0;
    std::uint8_t width = 64;
    std::uint8_t base = 0xFF;
    std::uint8_t index = 0xFF;
    std::uint8_t scale = 0; // 0 = no index

    static AsmMem at(std::uint8_t base, std::int32_t disp, int width)
    {
        AsmMem m;
        m.base = base;
        m.displacement = disp;
        m.width = std::uint8_t(width);
        return m;
    }
    static AsmMem indexed(std::uint8_t base, std::uint8_t index, int scale, std::int32_t disp, int width)
    {
        AsmMem m = at(base, disp, width);
        m.index = index;
        m.scale = std::uint8_t(scale);
        return m;
    }
    static AsmMem abs(std::uint64_t address, int width)
    {
        AsmMem m;
        m.absolute = address;
        m.width = std::uint8_t(width);
        return m;
    }
    AsmMem withWidth(int w) const
    {
        AsmMem m = *this;
        m.width = std::uint8_t(w);
        return m;
    }
};

enum class AsmAlu : std::uint8_t { Add = 0, Or = 1, And = 4, Sub = 5, Xor = 6, Cmp = 7 };
enum class AsmUnary : std::uint8_t { Inc = 0, Dec = 1, Not = 2, Neg = 3, Div = 6, Idiv = 7 };
enum class AsmShift : std::uint8_t { Shl = 4, Shr = 5, Sar = 7 };

class CAsmEmitter
{
public:
    CAsmEmitter(std::uint8_t* start) : cursor(start), pageStart(start), stubArea(start) {}

    std::uint8_t* cursor;
    std::uint8_t* pageStart;
    std::uint8_t* stubArea;
    int stackDepth = 8;
    std::uint32_t jumpReserve = 0;

    void byte(std::uint8_t b) { *cursor++ = b; }
    void dword(std::uint32_t v);
    void qword(std::uint64_t v);

    // Moves.
    void mov(AsmReg dst, AsmReg src);
    void mov(AsmReg dst, const AsmMem& src);
    void mov(const AsmMem& dst, AsmReg src);
    void movImm(AsmReg dst, std::uint64_t imm);            // by the register's width
    void movPtr(AsmReg dst, const void* ptr);              // imm64, or the 32-bit zero for null
    void movImm(const AsmMem& dst, std::int32_t imm);      // 8/16/32-bit store, or sign-extended for 64
    void movImm64(const AsmMem& dst, std::uint64_t imm);   // a whole 64-bit value
    void lea(AsmReg dst, const AsmMem& src);
    void movzx(AsmReg dst, AsmReg src8);
    void movzx(AsmReg dst, const AsmMem& src);             // src width 8 or 16
    void movsxd(AsmReg dst64, const AsmMem& src32);
    void movsx(AsmReg dst, const AsmMem& src);             // src width 8 or 16
    void xchg(const AsmMem& m, AsmReg r);

    // Arithmetic and logic.
    void alu(AsmAlu op, AsmReg dst, const AsmMem& src);
    void alu(AsmAlu op, AsmReg dst, AsmReg src);
    void alu(AsmAlu op, AsmReg dst, std::int32_t imm);
    void alu(AsmAlu op, const AsmMem& dst, std::int32_t imm);
    void test(AsmReg a, AsmReg b);
    void unary(AsmUnary op, const AsmMem& m);
    void unary(AsmUnary op, AsmReg r);
    void shiftCl(AsmShift op, AsmReg r, AsmReg count);
    void setcc(AsmCond c, AsmReg r8);
    void imul(AsmReg dst, const AsmMem& src);                        // dst *= [src]
    void imul(AsmReg dst, const AsmMem& src, std::int32_t imm);      // dst = [src] * imm
    void signExtendAccumulator(bool wide);                           // cdq, or cqo when wide

    void push(AsmReg r);
    void pop(AsmReg r);
    void push(const AsmMem& m);
    void callReg(AsmReg r);
    void jmpReg(AsmReg r);
    void ret() { byte(0xC3); }

    // SSE scalars (the script engine's own arithmetic is SSE on this
    // architecture, so results match it bit for bit).
    void sseLoad(AsmReg xmm, const AsmMem& m, bool dbl);
    void sseStore(const AsmMem& m, AsmReg xmm, bool dbl);
    void sseArith(std::uint8_t op, AsmReg dst, AsmReg src, bool dbl); // 0x58 add, 0x5C sub
    void ucomis(AsmReg xmm, const AsmMem& m, bool dbl);
    void ucomis(AsmReg xmm, AsmReg other, bool dbl);
    void movdToXmm(AsmReg xmm, AsmReg gpr);                           // movd/movq by the width
    void movdFromXmm(AsmReg gpr, AsmReg xmm);                         // movd/movq by the width
    void sseArith(std::uint8_t op, AsmReg dst, const AsmMem& src, bool dbl);
    // Conversions: cvtsi2ss/sd from a 32- or 64-bit integer (by the
    // operand's width), cvttss2si/cvttsd2si into a 32- or 64-bit register,
    // cvtss2sd and cvtsd2ss.
    void cvtIntToFloat(AsmReg xmm, const AsmMem& src, bool dbl);
    void cvtIntToFloat(AsmReg xmm, AsmReg src, bool dbl);
    void cvtFloatToInt(AsmReg dst, const AsmMem& src, bool fromDouble);
    void cvtFloatToFloat(AsmReg xmm, const AsmMem& src, bool toDouble);
    void cvtFloatToFloat(AsmReg xmm, AsmReg src, bool toDouble);
    void cvtFloatToInt(AsmReg dst, AsmReg xmm, bool fromDouble);
    void sseZero(AsmReg xmm);                                         // xorps xmm, xmm
    void imul(AsmReg dst, AsmReg src, std::int32_t imm);             // dst = src * imm

    // Jumps and calls.
    void jumpTo(AsmCond c, const void* target);
    std::uint8_t* openShortJump(AsmCond c);
    void closeShortJump(std::uint8_t* place);
    std::uint8_t* openJump(AsmCond c);
    void closeJump(std::uint8_t* place);
    void callAddress(const void* target);

private:
    void rexIf(bool w, std::uint8_t reg, std::uint8_t index, std::uint8_t base, bool force = false);
    // prefix/REX/opcode/ModRM for a register-field value and a memory operand.
    void encodeMem(bool op16, bool w, std::initializer_list<std::uint8_t> opcode, std::uint8_t regField,
                   const AsmMem& m, bool byteReg = false);
    void encodeReg(bool op16, bool w, std::initializer_list<std::uint8_t> opcode, std::uint8_t regField,
                   std::uint8_t rm, bool byteReg = false);
    void encodeMemPrefixed(std::uint8_t prefix, bool w, std::initializer_list<std::uint8_t> opcode,
                           std::uint8_t regField, const AsmMem& m);
    void encodeRegPrefixed(std::uint8_t prefix, bool w, std::initializer_list<std::uint8_t> opcode,
                           std::uint8_t regField, std::uint8_t rm);
    void modrm(std::uint8_t regField, const AsmMem& m);
};
