/*
 * Emits native calls: callCdecl has prepareCdeclArgs check the arguments against the signature,
 * pad the stack and write the moves and pushes, then adds the call and the clean-up.
 * prepareCdeclArgs works in two passes, so a bad signature throws before any byte is written,
 * while a register conflict is found only in the second pass, when the padding may already be out.
 * Both functions derive the padding from stackDepth, which has to be the same at both points.
 */
#include "jit/CdeclCall.h"

#include <vector>

namespace {

constexpr std::uint8_t kIntArgs[6] = {asmreg::rdi, asmreg::rsi, asmreg::rdx, asmreg::rcx, asmreg::r8, asmreg::r9};

bool isIntArgRegister(std::uint8_t code)
{
    for (std::uint8_t r : kIntArgs)
        if (r == code)
            return true;
    return false;
}

struct Placed
{
    CdeclArg arg;
    int slot; // integer register index, or -1 for a stack slot
};

// With stackDepth 8, a call without stack arguments needs 8 bytes of padding (8 % 16 leaves 8),
// while one 8-byte stack argument needs none (16 % 16 is 0).
int padding(const CAsmEmitter& as, int bytes)
{
    const int r = (as.stackDepth + bytes) % 16;
    return r ? 16 - r : 0;
}

} // namespace

AsmReg cdeclIntArgRegister(int index)
{
    if (index < 0 || index >= 6)
        throw JitError("Integer64 argument index out of bounds");
    return asmreg::q(kIntArgs[index]);
}

int prepareCdeclArgs(CAsmEmitter& as, const char* signature, std::initializer_list<CdeclArg> args)
{
    std::vector<Placed> placed;
    const CdeclArg* it = args.begin();
    int intIndex = 0;
    int stackBytes = 0;
    for (const char* s = signature; *s; ++s, ++it) {
        if (it == args.end())
            throw JitError("cdecl signature longer than its arguments");
        CdeclArg::Kind want;
        switch (*s) {
        case 'c': want = CdeclArg::Const32; break;
        case 'p': want = CdeclArg::Const64; break;
        case 'r': want = CdeclArg::Reg; break;
        case 'm': want = CdeclArg::Mem; break;
        default: throw JitError("bad cdecl signature letter");
        }
        if (it->kind != want)
            throw JitError("cdecl argument does not match its signature letter");
        if ((want == CdeclArg::Reg && it->reg.isXmm()) || (want == CdeclArg::Mem && false))
            throw JitError("floating-point arguments are not supported by the call wrapper");
        int slot = -1;
        if (intIndex < 6)
            slot = intIndex++;
        else
            stackBytes += 8;
        placed.push_back({*it, slot});
    }
    if (it != args.end())
        throw JitError("cdecl signature shorter than its arguments");

    // The padding goes in before the pushes, so it lies above the stack arguments and the seventh
    // argument is at rsp when the call is made.
    if (int pad = padding(as, stackBytes))
        as.alu(AsmAlu::Sub, asmreg::q(asmreg::rsp), pad);

    // Last to first: a source register written by a later argument is refused.
    std::uint32_t written = 0;
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
        const CdeclArg& a = p->arg;
        if (a.kind == CdeclArg::Reg) {
            if (a.reg.code == asmreg::rsp || a.reg.code == asmreg::r15)
                throw JitError("Cannot use this register for cdecl call wrapper.");
            // With rsi and rdi as the two arguments, the second is placed first and overwrites
            // rsi, so the first would read the wrong value.
            if (written & (1u << a.reg.code))
                throw JitError("Invalid out-of-order use of argument register.");
        } else if (a.kind == CdeclArg::Mem) {
            const AsmMem& m = a.mem;
            // A lone argument may be addressed through an argument register, since mov rdi, [rdi]
            // reads the address before replacing it; with two or more, another move could already
            // have overwritten it.
            const bool several = placed.size() >= 2;
            auto bad = [&](std::uint8_t code) {
                return code == asmreg::r15 || code == asmreg::rsp || (several && isIntArgRegister(code));
            };
            if ((m.base != 0xFF && bad(m.base)) || (m.scale && bad(m.index)))
                throw JitError("Cannot use this register for cdecl call wrapper address.");
        }
        if (p->slot < 0) {
            switch (a.kind) {
            case CdeclArg::Reg: as.push(a.reg); break;
            case CdeclArg::Mem: as.push(a.mem); break;
            default:
                // Opcode 0x6A pushes a sign-extended byte, so 128 would arrive as a negative
                // number.
                if (a.value > 127)
                    throw JitError("constant above 127 in a stack slot");
                as.byte(0x6A);
                as.byte(std::uint8_t(a.value));
                break;
            }
            continue;
        }
        const AsmReg target = cdeclIntArgRegister(p->slot);
        switch (a.kind) {
        case CdeclArg::Reg:
            if (a.reg.code != target.code)
                as.mov(target.as(a.reg.width == 64 ? 64 : 32), a.reg);
            break;
        case CdeclArg::Mem: as.mov(target.as(a.mem.width == 64 ? 64 : 32), a.mem); break;
        case CdeclArg::Const32: as.movImm(target.as(32), a.value); break;
        case CdeclArg::Const64: as.movImm(target.as(64), a.value); break;
        }
        // Set even when the value was already in place, so passing rsi as both first and second
        // argument is refused.
        written |= 1u << target.code;
    }
    return stackBytes;
}

void callCdecl(CAsmEmitter& as, const void* target, const char* signature, std::initializer_list<CdeclArg> args)
{
    const int pushed = prepareCdeclArgs(as, signature, args);
    const int total = pushed + padding(as, pushed);
    as.callAddress(target);
    if (total)
        as.alu(AsmAlu::Add, asmreg::q(asmreg::rsp), total);
}
