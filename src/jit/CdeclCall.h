#pragma once
// Calls from compiled code to native functions by the System V convention:
// the signature names each argument ("c" 32-bit constant, "p" 64-bit
// constant, "r" register, "m" memory); the wrapper places them, pads the
// machine stack to 16 bytes and refuses argument lists whose moves would
// overwrite a register before it is read.
#include <initializer_list>

#include "jit/AsmEmitter.h"

struct CdeclArg
{
    enum Kind { Const32, Const64, Reg, Mem } kind;
    std::uint64_t value = 0;
    AsmReg reg{0, 64};
    AsmMem mem{};

    static CdeclArg c(std::uint32_t v) { return CdeclArg{Const32, v}; }
    static CdeclArg p(std::uint64_t v) { return CdeclArg{Const64, v}; }
    static CdeclArg p(const void* v) { return CdeclArg{Const64, reinterpret_cast<std::uintptr_t>(v)}; }
    static CdeclArg r(AsmReg reg) { CdeclArg a{Reg}; a.reg = reg; return a; }
    static CdeclArg m(const AsmMem& mem) { CdeclArg a{Mem}; a.mem = mem; return a; }
};

// Integer argument register by index 0-5 (JitError beyond).
AsmReg cdeclIntArgRegister(int index);

// Emits the argument moves; returns the bytes the stack arguments take.
int prepareCdeclArgs(CAsmEmitter& as, const char* signature, std::initializer_list<CdeclArg> args);

// The whole call: arguments, alignment, the call and the stack clean-up.
void callCdecl(CAsmEmitter& as, const void* target, const char* signature, std::initializer_list<CdeclArg> args);
