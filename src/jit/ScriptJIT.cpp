#include "jit/ScriptJIT.h"
#include "jit/KeptHandleTypes.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "jit/CodePage.h"
#include "jit/JitCompile.h"

#if ORV_JIT_NATIVE
#include <as_context.h>
#include <as_scriptengine.h>
#include <as_scriptfunction.h>
#endif

using namespace AngelScript;

bool jitTranslatesInstruction(int opcode);

namespace {

void printJitLine(SColor colour, const char* format, const char* text)
{
    if (CConsole* console = getConsole())
        console->printf(colour, format, text);
    else
        std::printf(format, text), std::printf("\n");
}

} // namespace

CScriptJIT::CScriptJIT(unsigned int options) : optionFlags(options) {}

CScriptJIT::~CScriptJIT()
{
    // The engine has released every function by now (it goes first); what
    // is left goes with the compiler: the current page, and the pages and
    // tables of functions never released, whose code can no longer run.
    std::lock_guard<std::mutex> lock(pageMutex);
    for (auto& entry : tableMap)
        delete[] entry.second;
    tableMap.clear();
    for (auto& entry : pageMap)
        entry.second->release();
    pageMap.clear();
    if (currentPage) {
        currentPage->release();
        currentPage = nullptr;
    }
}

bool CScriptJIT::isNativeAvailable()
{
#if ORV_JIT_NATIVE
    return true;
#else
    return false;
#endif
}

bool CScriptJIT::translatesInstruction(int opcode)
{
#if ORV_JIT_NATIVE
    return jitTranslatesInstruction(opcode);
#else
    (void)opcode;
    return false;
#endif
}

std::size_t CScriptJIT::livePages() const
{
    std::set<CCodePage*> pages;
    for (auto& entry : pageMap)
        pages.insert(entry.second);
    if (currentPage)
        pages.insert(currentPage);
    return pages.size();
}

std::vector<std::pair<const void*, std::size_t>> CScriptJIT::pageSpans() const
{
    std::set<CCodePage*> pages;
    for (auto& entry : pageMap)
        pages.insert(entry.second);
    if (currentPage)
        pages.insert(currentPage);
    std::vector<std::pair<const void*, std::size_t>> spans;
    for (CCodePage* page : pages)
        spans.emplace_back(page->address, page->size);
    return spans;
}

#if !ORV_JIT_NATIVE

int CScriptJIT::CompileFunction(asIScriptFunction* /*function*/, asJITFunction* output)
{
    *output = nullptr;
    return asNOT_SUPPORTED;
}

int CScriptJIT::compileNow(asIScriptFunction*, asJITFunction* output)
{
    *output = nullptr;
    return asNOT_SUPPORTED;
}

int CScriptJIT::deferCompile(asIScriptFunction*, asJITFunction* output)
{
    *output = nullptr;
    return asNOT_SUPPORTED;
}

void CScriptJIT::enterFirstTime(asSVMRegisters*, asPWORD) {}

void CScriptJIT::compileOnFirstCall(asIScriptFunction*) {}

void CScriptJIT::ReleaseJITFunction(asJITFunction /*function*/) {}

bool CScriptJIT::engineLayoutMatches(asIScriptEngine*) { return false; }

bool CScriptJIT::recompileForTesting(asIScriptFunction*) { return false; }

void CScriptJIT::reserveSpace(JitCompile&, std::uint32_t) {}

#else

static_assert(offsetof(asSVMRegisters, programPointer) == jitregs::kProgramPointer);
static_assert(offsetof(asSVMRegisters, stackFramePointer) == jitregs::kStackFramePointer);
static_assert(offsetof(asSVMRegisters, stackPointer) == jitregs::kStackPointer);
static_assert(offsetof(asSVMRegisters, valueRegister) == jitregs::kValueRegister);
static_assert(offsetof(asSVMRegisters, objectRegister) == jitregs::kObjectRegister);
static_assert(offsetof(asSVMRegisters, objectType) == jitregs::kObjectType);
static_assert(offsetof(asSVMRegisters, doProcessSuspend) == jitregs::kDoProcessSuspend);
static_assert(offsetof(asSVMRegisters, ctx) == jitregs::kContext);

// The context fields that compiled code reads by offset, checked against
// what the engine library itself reports through its public getters.
bool CScriptJIT::engineLayoutMatches(asIScriptEngine* engine)
{
    if (layoutState == 1 || layoutState == -1)
        return layoutState > 0;
    bool ok = layoutState == 0;
    // The context is made directly, not through CreateContext: that one
    // prepares the engine, and the first compile may come in the middle of
    // the host's registration (a template instance's factory stub is compiled
    // as soon as a declaration names the instance). Preparing then would find
    // a type whose behaviours are not registered yet and mark the whole
    // configuration invalid, failing every later build.
    asIScriptContext* ctx = asNEW(asCContext)(static_cast<asCScriptEngine*>(engine), true);
    if (!ctx) {
        ok = false;
    } else {
        auto stateAt = [&]() {
            int v;
            std::memcpy(&v, reinterpret_cast<char*>(ctx) + jitregs::kContextState, 4);
            return v;
        };
        ok = ok && stateAt() == int(ctx->GetState());
        // The register record must name its own context.
        asCContext* internal = static_cast<asCContext*>(ctx);
        ok = ok && internal->m_regs.ctx == ctx;
        const char* suspendFlag = reinterpret_cast<char*>(ctx) + jitregs::kContextDoSuspend;
        ok = ok && *suspendFlag == 0 && !internal->m_regs.doProcessSuspend;
        ctx->Suspend();
        ok = ok && *suspendFlag == 1 && internal->m_regs.doProcessSuspend;
        ok = ok && offsetof(asCContext, m_status) == std::size_t(jitregs::kContextState);
        ok = ok && offsetof(asCContext, m_doSuspend) == std::size_t(jitregs::kContextDoSuspend);
        ctx->Release();
    }
    if (ok) {
        // A registered function's kind read through the private record must
        // agree with the public getter.
        for (asUINT i = 0; ok && i < engine->GetGlobalFunctionCount() && i < 8; ++i) {
            asIScriptFunction* f = engine->GetGlobalFunctionByIndex(i);
            ok = static_cast<asCScriptFunction*>(f)->funcType == f->GetFuncType();
        }
    }
    layoutState = ok ? 1 : -1;
    if (!ok)
        printJitLine(ConsoleColour::ERROR, "%s",
                     "Script JIT: the script engine's layout does not match its headers; scripts run in the interpreter");
    return ok;
}

void CScriptJIT::reserveSpace(JitCompile& state, std::uint32_t bytes)
{
    CAsmEmitter& as = state.as;
    std::uint8_t* pageEnd = currentPage->address + currentPage->size;
    if (as.cursor <= pageEnd && std::uint64_t(pageEnd - as.cursor) >= std::uint64_t(bytes) + as.jumpReserve + 16)
        return;
    if (as.cursor > pageEnd)
        throw JitError("Page exceeded...");
    CCodePage* page = CCodePage::map(pageEnd);
    if (!page)
        throw JitError("no memory for compiled code");
    as.jumpTo(CondAlways, page->address);
    as.stubArea = as.cursor;
    as.cursor = page->address;
    as.pageStart = page->address;
    as.jumpReserve = 0;
    // The page left keeps its map entry; it is sealed at the end of the compile.
    state.leftPages.push_back(currentPage);
    currentPage->release();
    currentPage = page;
    page->addRef();
    pageMap.emplace(state.entry, page);
}

int CScriptJIT::CompileFunction(asIScriptFunction* function, asJITFunction* output)
{
    // Natives registered after the interface's own pass count their kept
    // handles before compiled code calls them.
    if (function)
        countKeptHandleCalls(function->GetEngine());
    if (optionFlags & kCompileOnFirstCall)
        return deferCompile(function, output);
    return compileNow(function, output);
}

namespace {

// Sets the address argument of every entry point of the byte code (what
// the engine's interpreter hands to the function's compiled code there).
// False when the byte code cannot be walked.
bool setEntryArguments(asDWORD* byteCode, asUINT length, asPWORD value)
{
    asDWORD* const end = byteCode + length;
    for (asDWORD* bc = byteCode; bc < end;) {
        const asEBCInstr op = asEBCInstr(*reinterpret_cast<asBYTE*>(bc));
        const std::uint32_t len = jitInstructionLength(op);
        if (len == 0 || bc + len > end)
            return false;
        if (op == asBC_JitEntry)
            std::memcpy(bc + 1, &value, sizeof value);
        bc += len;
    }
    return true;
}

} // namespace

// The function gets the stub as its compiled code, and each of its entry
// points a nonzero argument, so that the interpreter calls the stub the
// first time it reaches one (as does compiled code calling the function).
int CScriptJIT::deferCompile(asIScriptFunction* function, asJITFunction* output)
{
    asUINT length = 0;
    asDWORD* byteCode = nullptr;
    {
        std::lock_guard<std::mutex> lock(pageMutex);
        if (const int result = admitFunction(function, output, byteCode, length))
            return result;
    }
    // Byte code that cannot be walked is declined now, with its line.
    if (!setEntryArguments(byteCode, length, 1))
        return compileNow(function, output);
    *output = &CScriptJIT::enterFirstTime;
    return 0;
}

// Called by the interpreter (or by compiled code calling the function) at an
// entry point of a function not compiled yet, with the registers at that
// entry point. It compiles the function and returns with the registers as
// they were: the interpreter runs the entry point again, now entering the
// compiled code, or passing over it when the function was declined.
void CScriptJIT::enterFirstTime(asSVMRegisters* registers, asPWORD /*entry*/)
{
    asCContext* ctx = static_cast<asCContext*>(registers->ctx);
    asCScriptFunction* function = ctx ? ctx->m_currentFunction : nullptr;
    if (function && function->scriptData && function->scriptData->jitFunction == &CScriptJIT::enterFirstTime) {
        if (CScriptJIT* jit = dynamic_cast<CScriptJIT*>(function->GetEngine()->GetJITCompiler()))
            jit->compileOnFirstCall(function);
        else
            function->scriptData->jitFunction = nullptr;
    }
    // Whatever happened, this entry point never leads here again.
    asDWORD* at = registers->programPointer;
    if (at && *reinterpret_cast<asBYTE*>(at) == asBC_JitEntry &&
        (!function || !function->scriptData || function->scriptData->jitFunction == &CScriptJIT::enterFirstTime)) {
        const asPWORD none = 0;
        std::memcpy(at + 1, &none, sizeof none);
    }
}

void CScriptJIT::compileOnFirstCall(asIScriptFunction* function)
{
    std::lock_guard<std::mutex> lock(firstCallMutex);
    asCScriptFunction* f = static_cast<asCScriptFunction*>(function);
    if (f->scriptData->jitFunction != &CScriptJIT::enterFirstTime)
        return; // compiled meanwhile
    asUINT length = 0;
    asDWORD* byteCode = function->GetByteCode(&length);
    asJITFunction compiled = nullptr;
    // The entry points as the engine made them; the compile fills them in.
    if (byteCode && setEntryArguments(byteCode, length, 0) && compileNow(function, &compiled) != 0)
        compiled = nullptr;
    f->scriptData->jitFunction = compiled;
}

int CScriptJIT::admitFunction(asIScriptFunction* function, asJITFunction* output, asDWORD*& byteCode,
                              asUINT& length)
{
    length = 0;
    byteCode = function ? function->GetByteCode(&length) : nullptr;
    if (!byteCode || length == 0)
        return 1;
    *output = nullptr;
    if (!engineLayoutMatches(function->GetEngine())) {
        ++declinedCount;
        return asNOT_SUPPORTED;
    }
    return 0;
}

int CScriptJIT::compileNow(asIScriptFunction* function, asJITFunction* output)
{
    asUINT length = 0;
    asDWORD* byteCode = nullptr;
    std::lock_guard<std::mutex> lock(pageMutex);
    if (const int result = admitFunction(function, output, byteCode, length))
        return result;

    // A page that has too little room left is not used for a new function.
    if (!currentPage || currentPage->freeBytes() <= 255) {
        CCodePage* page = CCodePage::map(reinterpret_cast<const void*>(&jitInstructionLength));
        if (!page) {
            printJitLine(ConsoleColour::WARNING, "Script JIT: %s",
                         "no memory for compiled code; the function runs in the interpreter");
            ++declinedCount;
            return asNOT_SUPPORTED;
        }
        if (currentPage)
            currentPage->release();
        currentPage = page;
    }
    currentPage->addRef();
    std::uint8_t* entryPoint = currentPage->address + currentPage->used;
    asJITFunction entry = reinterpret_cast<asJITFunction>(entryPoint);
    pageMap.emplace(entry, currentPage);

    JitCompile state(*this, entryPoint);
    state.engine = function->GetEngine();
    state.jitOptions = optionFlags;
    state.entry = entry;
    state.start = byteCode;
    state.length = length;
    state.end = byteCode + length;
    state.native.assign(length + 1, nullptr);
    state.isTarget.assign(length + 1, 0);

    try {
        // Jump targets.
        for (asDWORD* bc = byteCode; bc < state.end;) {
            const asEBCInstr op = asEBCInstr(*reinterpret_cast<asBYTE*>(bc));
            const std::uint32_t len = jitInstructionLength(op);
            if (len == 0 || bc + len > state.end)
                throw JitError("malformed byte code");
            switch (op) {
            case asBC_JMP: case asBC_JZ: case asBC_JNZ: case asBC_JS: case asBC_JNS:
            case asBC_JP: case asBC_JNP: case asBC_JLowZ: case asBC_JLowNZ: {
                const std::int64_t t = std::int64_t(bc - byteCode) + 2 + std::int32_t(bc[1]);
                if (t < 0 || t > std::int64_t(length))
                    throw JitError("jump target outside the function");
                state.isTarget[std::size_t(t)] = 1;
                break;
            }
            default: break;
            }
            bc += len;
        }

        reserveSpace(state, 128);
        state.prologue();

        for (state.cur = byteCode; state.cur < state.end;) {
            const asEBCInstr op = asEBCInstr(*reinterpret_cast<asBYTE*>(state.cur));
            const std::uint32_t len = jitInstructionLength(op);
            const std::uint32_t word = state.wordIndex(state.cur);
            if (state.isTarget[word] && op != asBC_JitEntry && state.flowEnded) {
                // Reached only by jumps, after an exit: hand it to the interpreter.
                reserveSpace(state, 48);
                state.fillSwitchSlot();
                state.native[word] = state.as.cursor;
                state.patchPending(word);
                state.exitAt(state.cur);
                state.cur += len;
                continue;
            }
            reserveSpace(state, JitCompile::reserveFor(op));
            state.fillSwitchSlot();
            state.native[word] = state.as.cursor;
            state.patchPending(word);
            // Code reached by a jump knows nothing of the registers.
            if (state.isTarget[word])
                state.clearCaches();
            state.cacheKept = false;
            if (const int fused = state.translateFused()) {
                ++fusedCount;
                if (!state.cacheKept)
                    state.clearCaches();
                for (int k = 0; k < fused; ++k)
                    state.cur += jitInstructionLength(asEBCInstr(*reinterpret_cast<asBYTE*>(state.cur)));
                continue;
            }
            bool translated = false;
            if (!(op == asBC_JMPP && (optionFlags & 0x10)))
                translated = state.translate(op);
            if (!translated)
                state.exitAt(state.cur);
            if (!state.cacheKept)
                state.clearCaches();
            state.cur += len;
        }
        reserveSpace(state, 48);
        state.native[length] = state.as.cursor;
        const bool jumpsToEnd = state.pending.count(length) != 0;
        state.patchPending(length);
        if (!state.flowEnded || jumpsToEnd)
            state.exitAt(state.end);
        if (!state.pending.empty())
            throw JitError("a jump lands inside an instruction");
    } catch (const JitError& error) {
        for (std::uint64_t* table : state.tables)
            delete[] table;
        for (asDWORD* at : state.jitEntries)
            std::memset(at + 1, 0, 8);
        auto range = pageMap.equal_range(entry);
        for (auto it = range.first; it != range.second; ++it)
            it->second->release();
        pageMap.erase(range.first, range.second);
        ++declinedCount;
        printJitLine(ConsoleColour::WARNING, "Script JIT: %s", error.what());
        return asERROR;
    }

    // Seal: the pages left behind wholly, the current one up to the last
    // byte written; nothing compiled is writable any more.
    for (CCodePage* page : state.leftPages)
        page->seal(page->size);
    currentPage->seal(std::uint32_t(state.as.cursor - currentPage->address));
    for (std::uint64_t* table : state.tables)
        tableMap.emplace(entry, table);
    *output = entry;
    ++compiledCount;
    return 0;
}

bool CScriptJIT::recompileForTesting(asIScriptFunction* function)
{
    asCScriptFunction* f = static_cast<asCScriptFunction*>(function);
    if (!f || !f->scriptData)
        return false;
    if (f->scriptData->jitFunction) {
        ReleaseJITFunction(f->scriptData->jitFunction);
        f->scriptData->jitFunction = nullptr;
    }
    asJITFunction out = nullptr;
    if (compileNow(function, &out) != 0)
        return false;
    f->scriptData->jitFunction = out;
    return out != nullptr;
}

void CScriptJIT::ReleaseJITFunction(asJITFunction function)
{
    if (function == &CScriptJIT::enterFirstTime)
        return; // a function discarded before its first call holds nothing
    std::lock_guard<std::mutex> lock(pageMutex);
    auto range = pageMap.equal_range(function);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == currentPage) {
            currentPage->release();
            currentPage = nullptr;
        }
        it->second->release();
    }
    pageMap.erase(range.first, range.second);
    auto tables = tableMap.equal_range(function);
    for (auto it = tables.first; it != tables.second; ++it)
        delete[] it->second;
    tableMap.erase(tables.first, tables.second);
}

#endif
