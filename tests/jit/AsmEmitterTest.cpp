// The assembler's encodings, checked against the system disassembler: each
// case emits one instruction (or a short sequence) into a buffer and compares
// objdump's reading of the bytes with the expected text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "jit/AsmEmitter.h"
#include "jit/CdeclCall.h"
#include "support/OrvProcess.h"

using namespace asmreg;

namespace {

// Runs emitter calls on a plain byte buffer and judges them by their bytes or by the JitError they
// throw. A row of the table pairs a lambda with the text expected for it; the parameterised test
// runs the lambda, cuts the buffer at the emitter's cursor, and passes the bytes through objdump
// and a clean-up of its listing. Nothing emitted is ever executed. The two plain tests cover
// refused operands and arguments and need no objdump, so they still run where the golden cases are
// skipped.
struct Golden
{
    const char* expected; // objdump's instructions, joined by "; "
    // Writes at the emitter's cursor; the distance the cursor has moved afterwards is the length
    // of code that gets compared.
    std::function<void(CAsmEmitter&)> emit;
};

// Only the exit status counts, and the output is thrown away. The shell reports a missing program
// with a non-zero status, which reads as false here.
bool haveObjdump() { return std::system("objdump --version > /dev/null 2>&1") == 0; }

// Disassembles the bytes with objdump (Intel syntax), one instruction a line.
std::string disassemble(const std::vector<std::uint8_t>& bytes, const std::string& dir)
{
    // A row may rightly emit nothing, as when both arguments already sit in their registers. Its
    // expected text is empty too, so objdump is not needed.
    if (bytes.empty())
        return "";
    const std::string bin = dir + "/code.bin";
    const std::string out = dir + "/code.txt";
    {
        // The inner block closes the stream, which flushes the bytes to disk before objdump opens
        // the file.
        std::ofstream f(bin, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A raw binary has no headers, so the machine must be named and -D used to disassemble
    // everything as code. Addresses start at 0, which is why jump targets in the expected texts
    // are offsets from the start of the buffer.
    const std::string cmd = "objdump -D -b binary -m i386:x86-64 -M intel --no-show-raw-insn " + bin + " > " + out;
    // This text matches no row, so a failed run shows up as a mismatch and cannot pass for empty
    // code.
    if (std::system(cmd.c_str()) != 0)
        return "<objdump failed>";
    std::ifstream in(out);
    std::string line, joined;
    // Keeps lines of the form address, colon, instruction, and captures the instruction without
    // trailing blanks. The file format line and the section label do not fit the pattern and are
    // skipped.
    const std::regex insn(R"(^\s*[0-9a-f]+:\s+(.*\S)\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, insn))
            continue;
        // objdump pads the mnemonic with blanks to line up operands; one space each makes the text
        // independent of that layout.
        std::string text = std::regex_replace(m[1].str(), std::regex(R"(\s+)"), " ");
        // Drops the notes objdump may append after a # sign, which are not part of the
        // instruction.
        text = std::regex_replace(text, std::regex(R"(\s*#.*$)"), "");
        if (!joined.empty())
            joined += "; ";
        joined += text;
    }
    return joined;
}

// Many rows sit on an encoding boundary. As a base, rbp and r13 need a displacement even when it
// is 0, hence the +0x0, while rsp and r12 need a SIB byte. Immediate 127 fits a signed byte and
// 128 does not. An absolute address of 0x7fffffff fits a signed 32-bit displacement, but
// 0x80000000 would be sign-extended, so it goes through r11, which such calls overwrite. A
// two-byte short jump reaches 2 + 127 = 129 (0x81) forwards and 2 - 128 = -126 backwards.
const Golden kGoldens[] = {
    {"mov DWORD PTR [rbp+0x0],eax", [](CAsmEmitter& a) { a.mov(AsmMem::at(rbp, 0, 32), d(rax)); }},
    {"mov DWORD PTR [rsp],eax", [](CAsmEmitter& a) { a.mov(AsmMem::at(rsp, 0, 32), d(rax)); }},
    {"mov DWORD PTR [r12],eax", [](CAsmEmitter& a) { a.mov(AsmMem::at(r12, 0, 32), d(rax)); }},
    {"mov QWORD PTR [r13+0x0],rbx", [](CAsmEmitter& a) { a.mov(AsmMem::at(r13, 0, 64), q(rbx)); }},
    {"mov eax,DWORD PTR [r12-0x8]", [](CAsmEmitter& a) { a.mov(d(rax), AsmMem::at(r12, -8, 32)); }},
    {"mov rax,QWORD PTR [r12-0x400]", [](CAsmEmitter& a) { a.mov(q(rax), AsmMem::at(r12, -1024, 64)); }},
    {"mov al,BYTE PTR [r12-0x4]", [](CAsmEmitter& a) { a.mov(b(rax), AsmMem::at(r12, -4, 8)); }},
    {"mov WORD PTR [rbx],ax", [](CAsmEmitter& a) { a.mov(AsmMem::at(rbx, 0, 16), w(rax)); }},
    {"mov rdx,QWORD PTR [r12+rax*4]", [](CAsmEmitter& a) { a.mov(q(rdx), AsmMem::indexed(r12, rax, 4, 0, 64)); }},
    {"lea rcx,[r12+rcx*4]", [](CAsmEmitter& a) { a.lea(q(rcx), AsmMem::indexed(r12, rcx, 4, 0, 64)); }},
    {"lea r13,[r13+rax*4+0x0]", [](CAsmEmitter& a) { a.lea(q(r13), AsmMem::indexed(r13, rax, 4, 0, 64)); }},
    {"mov eax,DWORD PTR ds:0x7fffffff", [](CAsmEmitter& a) { a.mov(d(rax), AsmMem::abs(0x7FFFFFFF, 32)); }},
    {"movabs r11,0x80000000; mov eax,DWORD PTR [r11]",
     [](CAsmEmitter& a) { a.mov(d(rax), AsmMem::abs(0x80000000u, 32)); }},
    {"mov r10,rdi", [](CAsmEmitter& a) { a.mov(q(r10), q(rdi)); }},
    {"mov eax,eax", [](CAsmEmitter& a) { a.mov(d(rax), d(rax)); }},
    {"movabs rax,0x123456789a", [](CAsmEmitter& a) { a.movImm(q(rax), 0x123456789Aull); }},
    {"mov r10d,0x0", [](CAsmEmitter& a) { a.movPtr(q(r10), nullptr); }},
    {"mov DWORD PTR [r13+0x0],0xfffffffe", [](CAsmEmitter& a) { a.movImm(AsmMem::at(r13, 0, 32), -2); }},
    {"mov QWORD PTR [r12-0x10],0x7ffffffe", [](CAsmEmitter& a) { a.movImm64(AsmMem::at(r12, -16, 64), 0x7FFFFFFE); }},
    {"movabs r11,0x7fffffff; mov QWORD PTR [r12-0x10],r11",
     [](CAsmEmitter& a) { a.movImm64(AsmMem::at(r12, -16, 64), 0x7FFFFFFF); }},
    {"add rsp,0x7f", [](CAsmEmitter& a) { a.alu(AsmAlu::Add, q(rsp), 127); }},
    {"add rsp,0x80", [](CAsmEmitter& a) { a.alu(AsmAlu::Add, q(rsp), 128); }},
    {"sub r13,0x8", [](CAsmEmitter& a) { a.alu(AsmAlu::Sub, q(r13), 8); }},
    {"cmp BYTE PTR [rbp+0x30],0x0", [](CAsmEmitter& a) { a.alu(AsmAlu::Cmp, AsmMem::at(rbp, 48, 8), 0); }},
    {"xor DWORD PTR [r12-0xc],0x80000000",
     [](CAsmEmitter& a) { a.alu(AsmAlu::Xor, AsmMem::at(r12, -12, 32), std::int32_t(0x80000000u)); }},
    {"and eax,DWORD PTR [r12-0x8]", [](CAsmEmitter& a) { a.alu(AsmAlu::And, d(rax), AsmMem::at(r12, -8, 32)); }},
    {"sub rbx,rcx", [](CAsmEmitter& a) { a.alu(AsmAlu::Sub, q(rbx), q(rcx)); }},
    {"test ebx,ebx", [](CAsmEmitter& a) { a.test(d(rbx), d(rbx)); }},
    {"test bl,bl", [](CAsmEmitter& a) { a.test(b(rbx), b(rbx)); }},
    {"inc WORD PTR [rbx]", [](CAsmEmitter& a) { a.unary(AsmUnary::Inc, AsmMem::at(rbx, 0, 16)); }},
    {"dec BYTE PTR [rbx]", [](CAsmEmitter& a) { a.unary(AsmUnary::Dec, AsmMem::at(rbx, 0, 8)); }},
    {"neg DWORD PTR [r12-0x4]", [](CAsmEmitter& a) { a.unary(AsmUnary::Neg, AsmMem::at(r12, -4, 32)); }},
    {"not DWORD PTR [r12-0x4]", [](CAsmEmitter& a) { a.unary(AsmUnary::Not, AsmMem::at(r12, -4, 32)); }},
    {"neg rdx", [](CAsmEmitter& a) { a.unary(AsmUnary::Neg, q(rdx)); }},
    {"sar eax,cl", [](CAsmEmitter& a) { a.shiftCl(AsmShift::Sar, d(rax), d(rcx)); }},
    {"setg al", [](CAsmEmitter& a) { a.setcc(CondG, b(rax)); }},
    {"movzx eax,al", [](CAsmEmitter& a) { a.movzx(d(rax), b(rax)); }},
    {"movzx eax,WORD PTR [rbx]", [](CAsmEmitter& a) { a.movzx(d(rax), AsmMem::at(rbx, 0, 16)); }},
    {"movsxd rcx,DWORD PTR [rax]", [](CAsmEmitter& a) { a.movsxd(q(rcx), AsmMem::at(rax, 0, 32)); }},
    {"xchg QWORD PTR [r13+0x8],rax", [](CAsmEmitter& a) { a.xchg(AsmMem::at(r13, 8, 64), q(rax)); }},
    {"push r13; push rbx; pop rbp; pop r12",
     [](CAsmEmitter& a) { a.push(q(r13)); a.push(q(rbx)); a.pop(q(rbp)); a.pop(q(r12)); }},
    {"push QWORD PTR [r13+0x10]", [](CAsmEmitter& a) { a.push(AsmMem::at(r13, 16, 64)); }},
    {"jmp rax; call r11", [](CAsmEmitter& a) { a.jmpReg(q(rax)); a.callReg(q(r11)); }},
    {"movss xmm0,DWORD PTR [rbx]", [](CAsmEmitter& a) { a.sseLoad(AsmReg{xmm0, 0}, AsmMem::at(rbx, 0, 32), false); }},
    {"movsd QWORD PTR [rbx],xmm0", [](CAsmEmitter& a) { a.sseStore(AsmMem::at(rbx, 0, 64), AsmReg{xmm0, 0}, true); }},
    {"addsd xmm0,xmm1", [](CAsmEmitter& a) { a.sseArith(0x58, AsmReg{xmm0, 0}, AsmReg{xmm0 + 1, 0}, true); }},
    {"ucomiss xmm0,DWORD PTR [r12-0x8]",
     [](CAsmEmitter& a) { a.ucomis(AsmReg{xmm0, 0}, AsmMem::at(r12, -8, 32), false); }},
    {"ucomisd xmm0,QWORD PTR [r12-0x8]",
     [](CAsmEmitter& a) { a.ucomis(AsmReg{xmm0, 0}, AsmMem::at(r12, -8, 64), true); }},
    {"movq xmm1,rax", [](CAsmEmitter& a) { a.movdToXmm(AsmReg{xmm0 + 1, 0}, q(rax)); }},
    {"movd xmm1,eax", [](CAsmEmitter& a) { a.movdToXmm(AsmReg{xmm0 + 1, 0}, d(rax)); }},
    // Arithmetic and conversions of the upper range.
    {"imul eax,DWORD PTR [r12-0xc]", [](CAsmEmitter& a) { a.imul(d(rax), AsmMem::at(r12, -12, 32)); }},
    {"imul rax,QWORD PTR [r12-0x10]", [](CAsmEmitter& a) { a.imul(q(rax), AsmMem::at(r12, -16, 64)); }},
    {"imul eax,DWORD PTR [r12-0x4],0x64", [](CAsmEmitter& a) { a.imul(d(rax), AsmMem::at(r12, -4, 32), 100); }},
    {"imul eax,DWORD PTR [r12-0x4],0x3e8", [](CAsmEmitter& a) { a.imul(d(rax), AsmMem::at(r12, -4, 32), 1000); }},
    {"imul eax,eax,0xfffffffd", [](CAsmEmitter& a) { a.imul(d(rax), d(rax), -3); }},
    {"cdq; cqo", [](CAsmEmitter& a) { a.signExtendAccumulator(false); a.signExtendAccumulator(true); }},
    {"idiv ecx; div rcx",
     [](CAsmEmitter& a) { a.unary(AsmUnary::Idiv, d(rcx)); a.unary(AsmUnary::Div, q(rcx)); }},
    {"movsx eax,BYTE PTR [r12-0x8]", [](CAsmEmitter& a) { a.movsx(d(rax), AsmMem::at(r12, -8, 8)); }},
    {"movsx eax,WORD PTR [r12-0x8]", [](CAsmEmitter& a) { a.movsx(d(rax), AsmMem::at(r12, -8, 16)); }},
    {"mulss xmm1,DWORD PTR [r12-0x8]",
     [](CAsmEmitter& a) { a.sseArith(0x59, AsmReg{xmm0 + 1, 0}, AsmMem::at(r12, -8, 32), false); }},
    {"divsd xmm0,QWORD PTR [r12-0x10]",
     [](CAsmEmitter& a) { a.sseArith(0x5E, AsmReg{xmm0, 0}, AsmMem::at(r12, -16, 64), true); }},
    {"cvtsi2ss xmm0,DWORD PTR [r12-0x4]",
     [](CAsmEmitter& a) { a.cvtIntToFloat(AsmReg{xmm0, 0}, AsmMem::at(r12, -4, 32), false); }},
    {"cvtsi2sd xmm0,QWORD PTR [r12-0x8]",
     [](CAsmEmitter& a) { a.cvtIntToFloat(AsmReg{xmm0, 0}, AsmMem::at(r12, -8, 64), true); }},
    {"cvtsi2ss xmm0,rax", [](CAsmEmitter& a) { a.cvtIntToFloat(AsmReg{xmm0, 0}, q(rax), false); }},
    {"cvttss2si eax,DWORD PTR [r12-0x4]",
     [](CAsmEmitter& a) { a.cvtFloatToInt(d(rax), AsmMem::at(r12, -4, 32), false); }},
    {"cvttsd2si rax,QWORD PTR [r12-0x8]",
     [](CAsmEmitter& a) { a.cvtFloatToInt(q(rax), AsmMem::at(r12, -8, 64), true); }},
    {"cvttsd2si eax,xmm1", [](CAsmEmitter& a) { a.cvtFloatToInt(d(rax), AsmReg{xmm0 + 1, 0}, true); }},
    {"cvtss2sd xmm0,DWORD PTR [r12-0x4]",
     [](CAsmEmitter& a) { a.cvtFloatToFloat(AsmReg{xmm0, 0}, AsmMem::at(r12, -4, 32), true); }},
    {"cvtsd2ss xmm0,xmm1", [](CAsmEmitter& a) { a.cvtFloatToFloat(AsmReg{xmm0, 0}, AsmReg{xmm0 + 1, 0}, false); }},
    {"xorps xmm0,xmm0", [](CAsmEmitter& a) { a.sseZero(AsmReg{xmm0, 0}); }},
    // Jumps to known targets take the shortest form that reaches.
    {"jmp 0x81", [](CAsmEmitter& a) { a.jumpTo(CondAlways, a.cursor + 129); }},
    {"jmp 0x82", [](CAsmEmitter& a) { a.jumpTo(CondAlways, a.cursor + 130); }},
    {"jne 0xffffffffffffff82", [](CAsmEmitter& a) { a.jumpTo(CondNE, a.cursor - 126); }},
    {"jle 0x1000", [](CAsmEmitter& a) { a.jumpTo(CondLE, a.cursor + 4096); }},
    // An opened forward jump closed after two bytes of code.
    {"je 0x8; nop; nop",
     [](CAsmEmitter& a) {
         // openJump returns the place that closeJump fills in once the target is known. The long
         // conditional form takes 6 bytes, so with two one-byte nops the target is 6 + 2 = 8.
         std::uint8_t* p = a.openJump(CondE);
         a.byte(0x90);
         a.byte(0x90);
         a.closeJump(p);
     }},
    {"jne 0x4; ret; ret",
     [](CAsmEmitter& a) {
         // The short form takes 2 bytes, so after two one-byte rets the target is 2 + 2 = 4.
         std::uint8_t* p = a.openShortJump(CondNE);
         a.ret();
         a.ret();
         a.closeShortJump(p);
     }},
    // The call wrapper: arguments placed last to first, stack aligned.
    {"mov rsi,QWORD PTR [rbp+0x38]; mov edi,0x2a",
     [](CAsmEmitter& a) {
         // The string has one letter per argument, here c for a constant and m for memory. The
         // first argument belongs in rdi and the second in rsi, so rsi is loaded first. At depth
         // 80, a multiple of 16, no padding is needed.
         a.stackDepth = 80;
         prepareCdeclArgs(a, "cm", {CdeclArg::c(42), CdeclArg::m(AsmMem::at(rbp, 56, 64))});
     }},
    {"movabs rsi,0x1122334455; mov rdi,rbp",
     [](CAsmEmitter& a) {
         a.stackDepth = 80;
         // The constant needs more than 32 bits, so the full movabs form is expected.
         prepareCdeclArgs(a, "rp", {CdeclArg::r(q(rbp)), CdeclArg::p(std::uint64_t(0x1122334455))});
     }},
    {"", [](CAsmEmitter& a) {
         a.stackDepth = 80;
         // Both values are already where the call wants them, so no move may be emitted.
         prepareCdeclArgs(a, "rr", {CdeclArg::r(q(rdi)), CdeclArg::r(q(rsi))});
     }},
    {"sub rsp,0x8; push 0x64; mov r9,rbx; mov r8,rbx; mov rcx,rbx; mov rdx,rbx; mov rsi,rbx; mov rdi,rbx",
     [](CAsmEmitter& a) {
         a.stackDepth = 80;
         CdeclArg r = CdeclArg::r(q(rbx));
         // Six arguments fit in registers and the seventh, 100 (0x64), is pushed. Its 8 bytes plus
         // 8 of padding make 16, so the depth goes from 80 to 96 and stays a multiple of 16, as
         // the System V convention requires at a call.
         EXPECT_EQ(prepareCdeclArgs(a, "rrrrrrc", {r, r, r, r, r, r, CdeclArg::c(100)}), 8);
     }},
};

class AsmGolden : public ::testing::TestWithParam<Golden>
{
};

TEST_P(AsmGolden, MatchesTheDisassembler)
{
    if (!haveObjdump())
        GTEST_SKIP() << "objdump is not installed";
    orvtest::TempDir dir;
    // A row must fit in these 256 bytes. The filler 0xCC is the int3 opcode, so a byte the emitter
    // steps over without writing does not pass unnoticed as a zero.
    std::vector<std::uint8_t> buffer(256, 0xCC);
    CAsmEmitter as(buffer.data());
    GetParam().emit(as);
    // Has to come after the emission, since the emitter works through a raw pointer into this
    // buffer.
    buffer.resize(std::size_t(as.cursor - buffer.data()));
    EXPECT_EQ(disassemble(buffer, dir.path()), GetParam().expected);
}

// Every row becomes a test of its own, named by its index in the table, so a new row needs no
// other change.
INSTANTIATE_TEST_SUITE_P(Encodings, AsmGolden, ::testing::ValuesIn(kGoldens));

TEST(AsmEmitter, RefusesWhatItCannotEncode)
{
    std::vector<std::uint8_t> buffer(256);
    CAsmEmitter as(buffer.data());
    // r12 shares its low three bits with rsp, the pattern that means no index in a SIB byte. The
    // emitter refuses it as an index, though the table uses it freely as a base.
    EXPECT_THROW(as.mov(q(rax), AsmMem::indexed(rax, r12, 4, 0, 64)), JitError);
    // A SIB byte can scale by 1, 2, 4 or 8 only.
    EXPECT_THROW(as.mov(q(rax), AsmMem::indexed(rax, rcx, 3, 0, 64)), JitError);
    // x86 takes a variable shift count from cl alone, so any other count register is refused.
    EXPECT_THROW(as.shiftCl(AsmShift::Shl, d(rax), d(rdx)), JitError);
    // setcc stores the outcome of a condition, and an unconditional one has no such instruction.
    EXPECT_THROW(as.setcc(CondAlways, b(rax)), JitError);
    // Zero extension needs a destination wider than its source; here both are bytes.
    EXPECT_THROW(as.movzx(b(rax), b(rcx)), JitError);
    std::uint8_t* far = as.openShortJump(CondE);
    // Moves the cursor without writing code, still inside the buffer. The distance of 200 is
    // beyond the 127 a signed byte can hold, so closing the jump must throw and not store a
    // truncated offset.
    as.cursor += 200;
    EXPECT_THROW(as.closeShortJump(far), JitError);
}

TEST(AsmEmitter, CallWrapperRefusesOverwrittenArguments)
{
    std::vector<std::uint8_t> buffer(256);
    CAsmEmitter as(buffer.data());
    // The same aligned depth as in the golden rows, so the refusals below come from the arguments
    // themselves.
    as.stackDepth = 80;
    // The second argument goes to rsi before the first (in rsi) is read.
    EXPECT_THROW(prepareCdeclArgs(as, "rr", {CdeclArg::r(q(rsi)), CdeclArg::r(q(rdi))}), JitError);
    // A memory argument addressed through rdi, itself an argument register, is refused, even
    // though the other argument goes to rsi.
    EXPECT_THROW(prepareCdeclArgs(as, "mp", {CdeclArg::m(AsmMem::at(rdi, 8, 64)), CdeclArg::p(std::uint64_t(1))}),
                 JitError);
    // The wrapper itself moves rsp when it pads or pushes, so rsp is not accepted as an argument
    // value.
    EXPECT_THROW(prepareCdeclArgs(as, "r", {CdeclArg::r(q(rsp))}), JitError);
    // A letter the wrapper does not know is an error, not an argument to skip.
    EXPECT_THROW(prepareCdeclArgs(as, "x", {CdeclArg::c(1)}), JitError);
    // The letter must agree with the kind of the argument: c promises a constant, but a pointer is
    // given.
    EXPECT_THROW(prepareCdeclArgs(as, "c", {CdeclArg::p(std::uint64_t(1))}), JitError);
}

} // namespace
