// Differential fuzzing of the script compiler: the input drives a generator
// of random expressions and small functions over every numeric type (and
// bool): arithmetic, division and remainder, powers, shifts, bit
// operations, comparisons, conversions, calls, loops and try/catch around
// statements that may raise. The script is built once and run in the
// interpreter, then its functions are compiled and it runs again; the
// recorded raw bits, the end state and the exception text must be the
// same, or the program stops with both runs printed.
#include <angelscript.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jit/ScriptJIT.h"

using namespace AngelScript;

namespace {

// Where the script's rec() and mark() calls land. execute() points it at its own Run for the
// length of one Execute and clears it afterwards, so a call outside that span is dropped.
std::vector<std::uint64_t>* g_sink = nullptr;

// Copies the value's raw bytes into a zeroed 64-bit word, so runs are compared bit for bit: two
// NaNs with the same bits match, while 0.0 and -0.0 do not. T may be at most 8 bytes wide. The
// size limit bounds memory, and it cuts both runs off at the same count.
template <typename T> void recordBits(T v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    if (g_sink && g_sink->size() < 100000)
        g_sink->push_back(bits);
}
void recInt(int v) { recordBits(v); }
void recUint(unsigned v) { recordBits(v); }
void recInt64(std::int64_t v) { recordBits(v); }
void recUint64(std::uint64_t v) { recordBits(v); }
void recFloat(float v) { recordBits(v); }
void recDouble(double v) { recordBits(v); }
void recBool(bool v) { recordBits(std::uint8_t(v)); }
// The tag in the top 16 bits sets a caught exception apart from recorded 32-bit values, whose
// upper half is zero: mark(101) is stored as 0xABCD000000000065.
void recMark(int v) { recordBits(std::uint64_t(0xABCD000000000000ull) | std::uint32_t(v)); }
// Taking the pattern as an integer lets a script build floats that have no plain literal, such as
// infinities, NaNs and negative zero.
float floatFromBits(unsigned bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// hi holds the sign, exponent and top of the mantissa: hi 0x3FF00000 with lo 0 gives 1.0.
double doubleFromBits(unsigned hi, unsigned lo)
{
    const std::uint64_t bits = (std::uint64_t(hi) << 32) | lo;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
std::int64_t int64FromBits(unsigned hi, unsigned lo) { return std::int64_t((std::uint64_t(hi) << 32) | lo); }
// Identities the script compiler cannot fold.
int keepInt(int v) { return v; }
unsigned keepUint(unsigned v) { return v; }
bool keepBool(bool v) { return v; }

// Swallows the build messages: a generated script that does not compile is an ordinary outcome
// here, which runBoth() reports by returning false.
void quietMessages(const asSMessageInfo*, void*) {}

// One engine, one build of each script: its byte code runs first in the
// interpreter, then every function is compiled and it runs again.
struct Engine
{
    Engine()
    {
        engine = asCreateScriptEngine();
        engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, 1);
        engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, 1);
        engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
        engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, 200);
        // Makes the builder put entry-point instructions into the byte code. The context can pass
        // into compiled code only at these, so this must be set before a module is built.
        engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, 1);
        engine->SetMessageCallback(asFUNCTION(quietMessages), nullptr, asCALL_CDECL);
        // The script sees one overloaded rec(), and the static type of the argument picks the
        // recorder. The C++ functions have distinct names, so asFUNCTION can take their addresses
        // without naming an overload.
        engine->RegisterGlobalFunction("void rec(int)", asFUNCTION(recInt), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(uint)", asFUNCTION(recUint), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(int64)", asFUNCTION(recInt64), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(uint64)", asFUNCTION(recUint64), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(float)", asFUNCTION(recFloat), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(double)", asFUNCTION(recDouble), asCALL_CDECL);
        engine->RegisterGlobalFunction("void rec(bool)", asFUNCTION(recBool), asCALL_CDECL);
        engine->RegisterGlobalFunction("void mark(int)", asFUNCTION(recMark), asCALL_CDECL);
        engine->RegisterGlobalFunction("float fbits(uint)", asFUNCTION(floatFromBits), asCALL_CDECL);
        engine->RegisterGlobalFunction("double dbits(uint, uint)", asFUNCTION(doubleFromBits), asCALL_CDECL);
        engine->RegisterGlobalFunction("int64 lbits(uint, uint)", asFUNCTION(int64FromBits), asCALL_CDECL);
        engine->RegisterGlobalFunction("int ki(int)", asFUNCTION(keepInt), asCALL_CDECL);
        engine->RegisterGlobalFunction("uint ku(uint)", asFUNCTION(keepUint), asCALL_CDECL);
        engine->RegisterGlobalFunction("bool kb(bool)", asFUNCTION(keepBool), asCALL_CDECL);
    }
    // The engine goes first: after a run it still holds the pointer to the compiler, and it may
    // need it while it releases compiled functions.
    ~Engine()
    {
        engine->ShutDownAndRelease();
        jit.reset();
    }

    struct Run
    {
        // Stays at -1, which is no execution state, until Execute has returned.
        int state = -1;
        std::string exception;
        std::vector<std::uint64_t> values;
        std::size_t compiled = 0;
    };

    // Runs main() in a fresh context, so that nothing carries over from an earlier run. Whether
    // this is interpreted or native depends solely on whether runBoth() has compiled the module's
    // functions yet.
    Run execute(asIScriptModule* mod)
    {
        Run r;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(mod->GetFunctionByDecl("void main()"));
        g_sink = &r.values;
        r.state = ctx->Execute();
        g_sink = nullptr;
        // For any other end state the text stays empty, so comparing the strings is valid in every
        // case.
        if (r.state == asEXECUTION_EXCEPTION)
            r.exception = ctx->GetExceptionString();
        ctx->Release();
        return r;
    }

    // False when the text does not build.
    bool runBoth(const std::string& source, Run& interpreted, Run& compiled)
    {
        // The previous call leaves the compiler installed. It is taken out before Build, which
        // would otherwise compile the functions at once and leave no interpreted run to compare
        // with.
        engine->SetJITCompiler(nullptr);
        asIScriptModule* mod = engine->GetModule("fuzz", asGM_ALWAYS_CREATE);
        mod->AddScriptSection("fuzz", source.c_str(), source.size());
        if (mod->Build() < 0) {
            // Both output runs are left untouched on this path, so the caller must not compare
            // them.
            engine->DiscardModule("fuzz");
            return false;
        }
        interpreted = execute(mod);
        // The compiler is installed for the compiles and for the release of
        // the compiled functions when the module goes.
        engine->SetJITCompiler(jit.get());
        std::size_t count = 0;
        for (asUINT i = 0; i < mod->GetFunctionCount(); ++i)
            count += jit->recompileForTesting(mod->GetFunctionByIndex(i)) ? 1 : 0;
        // Initialises the globals again, so that the second run starts from the same state as the
        // first.
        mod->ResetGlobalVars();
        compiled = execute(mod);
        // Set after execute(), whose result replaces the whole Run and would wipe out a count
        // stored earlier.
        compiled.compiled = count;
        engine->DiscardModule("fuzz");
        return true;
    }

    asIScriptEngine* engine = nullptr;
    std::unique_ptr<CScriptJIT> jit = std::make_unique<CScriptJIT>(11u);
};

// The script generator: every choice is read from the input.
enum Type { TInt, TUint, TInt64, TUint64, TFloat, TDouble, TInt8, TUint8, TInt16, TUint16, TBool, TypeCount };
// Indexed by Type, so the order must match the enum. TBool has to stay the last real type:
// pick(TBool) is used to draw one of the ten numeric types before it.
const char* const kTypeNames[] = {"int", "uint", "int64", "uint64", "float", "double", "int8", "uint8", "int16", "uint16", "bool"};

// Decides which types are offered ~, the bit operators and the shifts.
bool isInteger(Type t) { return t != TFloat && t != TDouble && t != TBool; }

// What a later call site needs to know of a generated function: its name, and the types that its
// result and arguments must have.
struct Function
{
    std::string name;
    Type result;
    std::vector<Type> params;
};

// Writes the script as text in a single pass, taking input bytes as it goes. The order in which
// bytes are taken decides the script, so adding or moving a pick() changes what a saved input
// produces.
class Generator
{
public:
    // The bytes are not copied and must outlive the generator.
    Generator(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::string script()
    {
        // kp is a handle to the registered ki(), through which literal() makes some of its int
        // constants.
        std::string out = "funcdef int IntFn(int);\nIntFn@ kp = @ki;\n";
        const int functions = int(pick(3));
        for (int i = 0; i < functions; ++i)
            out += function(i);
        out += "void main() {\n";
        // Drops the locals of the last helper function, whose names are not in scope in main().
        locals.clear();
        declareLocals(out, 2 + int(pick(4)));
        body(out, 3 + int(pick(7)), 0, int(functionsMade.size()));
        // Records the final value of every local, so that a wrong assignment shows even when no
        // generated statement recorded it. An uncaught exception skips this, and then the end
        // state, the exception text and the values recorded so far are compared.
        for (std::size_t i = 0; i < locals.size(); ++i)
            out += "  " + record(locals[i], localName(i)) + ";\n";
        out += "}\n";
        return out;
    }

private:
    std::uint32_t byte()
    {
        if (pos < size)
            return data[pos++];
        // Past the end the bytes follow a fixed pattern instead of failing: an empty input yields
        // 0, 37, 74 and so on. pos keeps counting, so exhausted() stays true.
        return std::uint32_t((pos++ * 37u) & 0xFF);
    }
    // Gives 0 to n - 1 from a single byte, so n above 256 would leave some results out of reach.
    // With n of 0 no byte is taken. The remainder favours low results slightly: for n = 200, bytes
    // 200 to 255 wrap to 0 to 55.
    std::uint32_t pick(std::uint32_t n) { return n ? byte() % n : 0; }
    std::uint32_t word()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // Once this holds, expression() returns only leaves and body() adds no more statements, which
    // brings the script to its end.
    bool exhausted() const { return pos >= size; }

    std::string localName(std::size_t i) const { return "v" + std::to_string(i); }
    // rec() has no overloads for the small integer types.
    static std::string record(Type t, const std::string& e)
    {
        if (t == TInt8 || t == TUint8 || t == TInt16 || t == TUint16)
            return "rec(int(" + e + "))";
        return "rec(" + e + ")";
    }

    // Interesting 32-bit patterns: edges of every type and special floats.
    std::uint32_t edgeBits()
    {
        static const std::uint32_t kEdges[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 2, 3, 7, 31, 32, 33, 63, 64,
                                                0x7F800000, 0xFF800000, 0x7FC00001, 0xFFC00000, 0x80000000, 0x00000001,
                                                0x3F800000, 0x4F000000, 0x4F800000, 0xCF000000, 0x5F000000, 0xDF000000,
                                                0x5F800000, 0x4B800001, 0x000000FF, 0x0000FFFF, 0x00008000, 0x00000080};
        const std::uint32_t which = pick(3);
        if (which == 0)
            return kEdges[pick(sizeof kEdges / sizeof kEdges[0])];
        // Small numbers from -100 to 99, where the unsigned subtraction wraps as intended: a pick
        // of 0 gives 0xFFFFFF9C, which reads as -100 when taken as a signed int.
        if (which == 1)
            return pick(200) - 100;
        return word();
    }

    // A constant; most go through an identity call, so that expressions of
    // constants are computed at run time rather than folded when built.
    std::string literal(Type t)
    {
        const std::uint32_t bits = edgeBits();
        // One constant in three skips the identity call where the type has one, so the builder's
        // own folding is exercised too.
        const bool folded = pick(3) == 0;
        const std::string keep = folded ? "" : "ki";
        const std::string keepU = folded ? "" : "ku";
        switch (t) {
        case TInt:
            // Through a function pointer to a registered function: compiled
            // code hands the call to the interpreter, which enters compiled
            // code again at the next entry point.
            if (!folded && pick(4) == 0)
                return "int(kp(" + std::to_string(std::int64_t(std::int32_t(bits))) + "))";
            // Going through a signed 32-bit value gives the text its sign: bits 0xFFFFFFFF become
            // int(ki(-1)).
            return "int(" + keep + "(" + std::to_string(std::int64_t(std::int32_t(bits))) + "))";
        case TUint: return "uint(" + keepU + "(" + std::to_string(bits) + "))";
        case TInt64: return "lbits(" + std::to_string(edgeBits()) + ", " + std::to_string(bits) + ")";
        case TUint64: return "uint64(lbits(" + std::to_string(edgeBits()) + ", " + std::to_string(bits) + "))";
        case TFloat: return "fbits(" + std::to_string(bits) + ")";
        case TDouble: {
            static const std::uint32_t kHigh[] = {0x7FF00000, 0xFFF00000, 0x7FF80000, 0x43E00000, 0xC3E00000,
                                                  0x41E00000, 0xC1E00000, 0x41F00000, 0x43F00000, 0x3FF00000,
                                                  0x80000000, 0x00000000, 0x44000000};
            // Half of the high words come from the table, which makes special doubles far more
            // frequent than random words would.
            const std::uint32_t hi = pick(2) ? kHigh[pick(sizeof kHigh / sizeof kHigh[0])] : edgeBits();
            return "dbits(" + std::to_string(hi) + ", " + std::to_string(bits) + ")";
        }
        // The bits are cut to the type's range before they are written, so 0x80 becomes
        // int8(ki(-128)). The other small types do the same.
        case TInt8: return "int8(" + keep + "(" + std::to_string(std::int32_t(std::int8_t(bits))) + "))";
        case TUint8: return "uint8(" + keep + "(" + std::to_string(bits & 0xFF) + "))";
        case TInt16: return "int16(" + keep + "(" + std::to_string(std::int32_t(std::int16_t(bits))) + "))";
        case TUint16: return "uint16(" + keep + "(" + std::to_string(bits & 0xFFFF) + "))";
        case TBool: return std::string(folded ? "(" : "kb(") + (bits & 1 ? "true" : "false") + ")";
        default: return "0";
        }
    }

    Type anyType() { return Type(pick(TypeCount)); }

    // A variable of the type in scope, if any.
    std::string variable(Type t)
    {
        // Only names of exactly this type are collected, so no implicit conversion slips in. When
        // there is none the result is empty, no byte is taken, and callers fall back to a literal.
        std::vector<std::string> names;
        for (std::size_t i = 0; i < locals.size(); ++i)
            if (locals[i] == t)
                names.push_back(localName(i));
        for (std::size_t i = 0; i < params.size(); ++i)
            if (params[i] == t)
                names.push_back("p" + std::to_string(i));
        if (names.empty())
            return {};
        return names[pick(std::uint32_t(names.size()))];
    }

    // Returns text whose type is t, whichever form is chosen. Every nested call goes one level
    // deeper, so the recursion ends.
    std::string expression(Type t, int depth)
    {
        // Depths 0 to 3 may branch and depth 4 must be a leaf: a variable if one fits, otherwise a
        // constant.
        if (depth > 3 || exhausted()) {
            std::string v = variable(t);
            return v.empty() ? literal(t) : v;
        }
        // Two picks in ten try a variable, one each gives a constant, a conversion, a call, and a
        // comparison or conditional. The remaining four go on to the operators below the switch.
        switch (pick(10)) {
        case 0:
        case 1: {
            std::string v = variable(t);
            return v.empty() ? literal(t) : v;
        }
        case 2: return literal(t);
        case 3: {
            // A conversion from another type.
            Type from = anyType();
            // Bool is not converted with a cast. Towards bool, the value is compared with a
            // constant, as in (x != fbits(0)) for a float; from bool to a number, the conversion
            // is dropped and a plain expression of type t is made.
            if (from == TBool || t == TBool)
                return t == TBool ? "(" + expression(from == TBool ? TInt : from, depth + 1) + " != " +
                                        literal(from == TBool ? TInt : from) + ")"
                                  : expression(t, depth + 1);
            return std::string(kTypeNames[t]) + "(" + expression(from, depth + 1) + ")";
        }
        case 4: {
            // A call of a function made before this point.
            std::vector<const Function*> fits;
            // The pointers stay valid while the arguments are generated, because functionsMade
            // grows only in function(), after a body is complete.
            for (std::size_t i = 0; i < callable; ++i)
                if (functionsMade[i].result == t)
                    fits.push_back(&functionsMade[i]);
            if (fits.empty())
                return expression(t, depth + 1);
            const Function& f = *fits[pick(std::uint32_t(fits.size()))];
            std::string call = f.name + "(";
            for (std::size_t i = 0; i < f.params.size(); ++i)
                call += (i ? ", " : "") + expression(f.params[i], depth + 1);
            return call + ")";
        }
        case 5:
            if (t == TBool) {
                // Both sides get the same numeric type, so the comparison is made in that type.
                // Bool is left out, as it has no order.
                Type c = Type(pick(TBool));
                static const char* const kCmp[] = {"<", "<=", ">", ">=", "==", "!="};
                return "(" + expression(c, depth + 1) + " " + kCmp[pick(6)] + " " + expression(c, depth + 1) + ")";
            }
            return "(" + expression(TBool, depth + 1) + " ? " + expression(t, depth + 1) + " : " +
                   expression(t, depth + 1) + ")";
        default: break;
        }
        if (t == TBool) {
            static const char* const kLogic[] = {"&&", "||", "==", "!=", "^^"};
            if (pick(4) == 0)
                return "!" + expression(TBool, depth + 1);
            return "(" + expression(TBool, depth + 1) + " " + kLogic[pick(5)] + " " + expression(TBool, depth + 1) + ")";
        }
        // Each operation is wrapped in a conversion back to t, since the script language computes
        // small integers in 32 bits: int8 100 + 100 is 200 there and becomes -56.
        const std::string type = kTypeNames[t];
        if (pick(5) == 0)
            return type + "(-" + expression(t, depth + 1) + ")";
        if (isInteger(t) && pick(5) == 0)
            return type + "(~" + expression(t, depth + 1) + ")";
        std::vector<std::string> ops = {"+", "-", "*", "/", "%", "**"};
        if (isInteger(t))
            ops.insert(ops.end(), {"&", "|", "^", "<<", ">>", ">>>"});
        const std::string op = ops[pick(std::uint32_t(ops.size()))];
        // The right operand normally shares type t. Shift counts are made as uint8 and widened, so
        // they run from 0 to 255 and can exceed the operand's width. Half of the double powers
        // take an int exponent, which is a separate byte code instruction.
        std::string right;
        if (op == "**" && t == TDouble && pick(2))
            right = expression(TInt, depth + 1); // double ** int
        else if (op == "<<" || op == ">>" || op == ">>>")
            right = "uint(" + expression(TUint8, depth + 1) + ")";
        else
            right = expression(t, depth + 1);
        return type + "(" + expression(t, depth + 1) + " " + op + " " + right + ")";
    }

    // Emitted at the top of a function, so the locals are in scope in every nested block. Each
    // starts from a constant, and its name is its index in locals, so the push must follow the
    // text that uses the size.
    void declareLocals(std::string& out, int count)
    {
        for (int i = 0; i < count; ++i) {
            const Type t = anyType();
            out += "  " + std::string(kTypeNames[t]) + " " + localName(locals.size()) + " = " + literal(t) + ";\n";
            locals.push_back(t);
        }
    }

    // Appends one statement: a loop, an if, a record, or an assignment. Picks 3 to 7 assign, and
    // so do loops and ifs drawn at depth 2, which limits nesting to two levels.
    void statement(std::string& out, int depth, int mark)
    {
        const std::string indent(std::size_t(2 + 2 * depth), ' ');
        switch (pick(8)) {
        case 0:
            if (depth < 2) {
                const int n = 1 + int(pick(3));
                // Named after the depth, so nested loops use i0 and i1. The counter is not entered
                // in locals, so no generated assignment can change it, and each loop ends after
                // its 1 to 3 rounds.
                const std::string counter = "i" + std::to_string(depth);
                out += indent + "for (int " + counter + " = 0; " + counter + " < " + std::to_string(n) + "; " +
                       counter + "++) {\n";
                body(out, 1 + int(pick(3)), depth + 1, mark);
                out += indent + "}\n";
                return;
            }
            break;
        case 1:
            if (depth < 2) {
                // Starts at depth 1 rather than 0, which keeps conditions a level smaller than
                // assigned values.
                out += indent + "if (" + expression(TBool, 1) + ") {\n";
                body(out, 1 + int(pick(3)), depth + 1, mark);
                out += indent + "} else {\n";
                body(out, 1 + int(pick(2)), depth + 1, mark);
                out += indent + "}\n";
                return;
            }
            break;
        case 2: {
            const Type t = anyType();
            // Not wrapped in try: if the expression raises, the run ends here unless an enclosing
            // function's caller catches it, and both runs must end alike.
            out += indent + record(t, expression(t, 0)) + ";\n";
            return;
        }
        default: break;
        }
        if (locals.empty())
            return;
        // Only locals are assigned to; parameters are read but never written.
        const std::size_t target = pick(std::uint32_t(locals.size()));
        const std::string assign = localName(target) + " = " + expression(locals[target], 0) + ";";
        // Most statements that may raise are caught, so that the run goes on.
        if (pick(4) != 0)
            out += indent + "try { " + assign + " } catch { mark(" + std::to_string(mark) + "); }\n";
        else
            out += indent + assign + "\n";
    }

    // Each nesting level appends two decimal digits to the mark: under mark 1 the third statement
    // is 102, and the second one inside it is 10201. Counts stay below 100, so the digits do not
    // run together. The two branches of an if share their numbers.
    void body(std::string& out, int count, int depth, int mark)
    {
        for (int i = 0; i < count && !exhausted(); ++i)
            statement(out, depth, mark * 100 + i);
    }

    std::string function(int index)
    {
        Function f;
        f.name = "f" + std::to_string(index);
        f.result = Type(pick(TBool)); // numeric results
        const int count = int(pick(4));
        for (int i = 0; i < count; ++i)
            f.params.push_back(anyType());
        std::string out = std::string(kTypeNames[f.result]) + " " + f.name + "(";
        for (int i = 0; i < count; ++i)
            out += std::string(i ? ", " : "") + kTypeNames[f.params[std::size_t(i)]] + " p" + std::to_string(i);
        out += ") {\n";
        // From here variable() can offer p0, p1 and so on, until the list is cleared at the end of
        // the function.
        params = f.params;
        locals.clear();
        callable = functionsMade.size(); // no recursion: earlier functions only
        declareLocals(out, 1 + int(pick(3)));
        body(out, 1 + int(pick(4)), 0, index + 1);
        out += "  return " + expression(f.result, 0) + ";\n}\n";
        params.clear();
        // Entered only when the text is complete, so later functions and main() can call it but
        // its own body cannot.
        functionsMade.push_back(f);
        callable = functionsMade.size();
        return out;
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::vector<Type> locals;
    std::vector<Type> params;
    std::vector<Function> functionsMade;
    // How many entries of functionsMade, counted from the front, the code being generated may
    // call.
    std::size_t callable = 0;
};

void report(const std::string& source, const Engine::Run& a, const Engine::Run& b)
{
    std::fprintf(stderr, "The compiled run differs from the interpreter's.\n--- script\n%s--- interpreter: state %d \"%s\", %zu values; compiled (%zu functions): state %d \"%s\", %zu values\n",
                 source.c_str(), a.state, a.exception.c_str(), a.values.size(), b.compiled, b.state,
                 b.exception.c_str(), b.values.size());
    for (std::size_t i = 0; i < a.values.size() || i < b.values.size(); ++i) {
        const unsigned long long x = i < a.values.size() ? a.values[i] : 0;
        const unsigned long long y = i < b.values.size() ? b.values[i] : 0;
        // A run that stopped early is padded with zeros above, so the index checks are needed to
        // tell a missing value from a recorded 0.
        if (x != y || i >= a.values.size() || i >= b.values.size()) {
            std::fprintf(stderr, "first difference at value %zu: %016llx against %016llx\n", i, x, y);
            break;
        }
    }
}

} // namespace

// The fuzzer's own bookkeeping of rare features costs more than a run of a
// script here: it is switched off unless asked for.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, because the fuzzer goes on using the argument array after this function has
    // returned.
    static std::vector<char*> args;
    bool chosen = false;
    for (int i = 0; i < *argc; ++i) {
        args.push_back((*argv)[i]);
        chosen = chosen || std::strncmp((*argv)[i], "-entropic=", 10) == 0;
    }
    static char entropicOff[] = "-entropic=0";
    if (!chosen)
        args.push_back(entropicOff);
    // argv ends in a null pointer that argc does not count: two arguments plus the added option
    // make four entries and an argc of 3.
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once and reused for every input, which saves the registrations; runBoth() creates and
    // discards the module each time.
    static Engine engine;
    // The script is made from the first bytes only, which bounds its length
    // (and the time of a run) whatever the input's length.
    constexpr std::size_t kUsedBytes = 600;
    const std::string source = Generator(data, size < kUsedBytes ? size : kUsedBytes).script();
    Engine::Run expected, got;
    if (!engine.runBoth(source, expected, got))
        return 0;
    // Where native code is available, compiling no function at all also counts as a failure: the
    // second run would then merely compare the interpreter with itself.
    if (expected.state != got.state || expected.exception != got.exception || expected.values != got.values ||
        (CScriptJIT::isNativeAvailable() && got.compiled == 0)) {
        report(source, expected, got);
        std::abort();
    }
    return 0;
}
