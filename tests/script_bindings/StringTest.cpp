// The script string type: operators, searches, edits, number texts,
// formatting, parsing and the shared literal constants.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "ScriptCheck.h"
#include "script/ScriptString.h"

using orvtest::ScriptHarness;

using orvtest::expectScript;

// Strings are byte buffers with a length of their own, so zero bytes are ordinary content.
TEST(ScriptString, LengthPropertyAndIndex)
{
    ScriptHarness h;
    // Growing from 2 to 5 must fill bytes 2 to 4 with zeros, and storing 65 writes the letter A.
    expectScript(h, R"(
        string s = 'abc';
        expect(s.length == 3 && s.size() == 3 && !s.isEmpty() && !s.empty(), 'length');
        s[0] = 65;
        expect(s == 'Abc', 'store through index');
        string t = 'ab';
        t.length = 5;
        expect(t.length == 5 && t[2] == 0 && t[3] == 0 && t[4] == 0, 'grow with zero bytes');
        t.length = 1;
        expect(t == 'a', 'cut');
        t.resize(0);
        expect(t.isEmpty(), 'resize to 0');
    )");

    // Indexing past the end raises "Out of range", catchable by scripts.
    ASSERT_TRUE(h.build("uint8 f(const string &in s, uint i) { return s[i]; }\n"
                        "int g() { string s = 'ab'; try { s[2] = 1; } catch { return 1; } return 0; }"));
    // Index 2 is the first one past the end of 'ab'. The script catches the exception itself, so
    // the run counts as finished and the returned 1 shows that the catch block was reached.
    EXPECT_EQ(h.run("int g()"), AngelScript::asEXECUTION_FINISHED);
    EXPECT_EQ(h.ctx->GetReturnDWord(), 1u);
    // Without a catch the same error ends the run, and an empty string has no valid index, not
    // even 0.
    ASSERT_TRUE(h.build("uint8 f() { string s; return s[0]; }"));
    EXPECT_EQ(h.run("uint8 f()"), AngelScript::asEXECUTION_EXCEPTION);
    EXPECT_EQ(h.exception, "Out of range");
}

TEST(ScriptString, CompareIsBytewiseAndThreeWay)
{
    ScriptHarness h;
    // As a signed byte 255 would be -1 and sort before 'a'. In 'x' against 'abc' the first byte
    // decides, not the length. The string of 'a' and a zero byte differs from 'a', which a
    // comparison stopping at the zero would miss.
    expectScript(h, R"(
        expect('b' > 'a' && 'ab' > 'a' && 'a' < 'ab', 'order');
        string high = ' '; high[0] = 255;
        expect(high > 'a', 'bytes compare unsigned');
        expect('b'.opCmp('a') == 1 && 'a'.opCmp('b') == -1 && 'a'.opCmp('a') == 0, 'exactly -1, 0, 1');
        expect('abc'.opCmp('abd') == -1 && 'x'.opCmp('abc') == 1, 'first differing byte');
        string z1 = 'a'; z1 += ' '; z1[1] = 0;
        expect(z1 != 'a' && z1.length == 2, 'embedded zero counts');
    )");
}

TEST(ScriptString, SubstringsAndSearches)
{
    ScriptHarness h;
    // A start past the end gives an empty substring or -1, not an exception, and a count that is
    // too large is cut to what is left. An empty text is found at position 3, the end of 'abc',
    // but not at 4. A backward search begins at its start position: from 2 in 'aXbX' it skips the
    // X at 3 and finds the one at 1. A negative start means the end of the string.
    expectScript(h, R"(
        string s = 'abc';
        expect(s.substr(5) == '' && s.substr(1, 0) == '', 'empty substr');
        expect(s.substr(1) == 'bc' && s.substr(1, 100) == 'bc' && s.substr() == 'abc', 'substr');
        expect(s.findFirst('', 3) == 3 && s.findFirst('', 4) == -1, 'empty find at start');
        expect(s.findLast('') == 3 && s.findLast('abcd') == -1, 'findLast edges');
        expect('aXbX'.findLast('X', 2) == 1 && 'aXbX'.rfind('X') == 3 && 'aXbX'.find('X') == 1, 'findLast with start');
        expect(s.findFirstOf('') == -1 && s.findFirstNotOf('', 2) == 2 && s.findLastNotOf('') == 2, 'empty sets');
        expect(''.findLastOf('a') == -1 && 'abca'.findLastOf('a', -7) == 3, 'findLastOf');
        expect('hello'.findFirstOf('lo') == 2 && 'hello'.findFirstNotOf('he') == 2 && 'hello'.findLastOf('l') == 3, 'sets');
        expect('hello'.findFirst('l', 3) == 3 && 'hello'.findFirst('z') == -1, 'findFirst');
    )");
}

TEST(ScriptString, InsertAndErase)
{
    ScriptHarness h;
    // The length itself is a valid position for both edits: insert appends there and erase removes
    // nothing.
    expectScript(h, R"(
        string s = 'abc';
        s.insert(3, 'x');
        expect(s == 'abcx', 'insert at end appends');
        s = 'abc'; s.erase(1, 100);
        expect(s == 'a', 'erase too many');
        s = 'abc'; s.erase(3);
        expect(s == 'abc', 'erase at end');
        s = 'abcdef'; s.erase(2);
        expect(s == 'ab', 'erase rest');
        s = 'abcdef'; s.erase(1, 0);
        expect(s == 'abcdef', 'erase none');
    )");
    // Position 4 is past the end of 'abc'. The text checked below is the one AngelScript gives
    // when a C++ exception leaves a bound function, unlike the "Out of range" of the index
    // operator.
    ASSERT_TRUE(h.build("void f() { string s = 'abc'; s.insert(4, 'x'); }"));
    EXPECT_EQ(h.run("void f()"), AngelScript::asEXECUTION_EXCEPTION);
    EXPECT_EQ(h.exception, "Caught an exception from the application");
}

TEST(ScriptString, NumberTexts)
{
    ScriptHarness h;
    // Floating-point texts keep six significant digits: 123456 stays whole while 1234567 turns
    // into 1.23457e+06. This also hides the error of 0.1f, which is not exactly 0.1. The smallest
    // int64 is written as a subtraction because its digits without the sign do not fit in an
    // int64.
    expectScript(h, R"(
        string s = 'x'; s += 1.5;
        expect(s == 'x1.5', 'append double');
        string t; t = 1.0/3;
        expect(t == '0.333333', 'third: ' + t);
        t = 1e20; expect(t == '1e+20', '1e20: ' + t);
        t = 1234567.0; expect(t == '1.23457e+06', 'big: ' + t);
        t = 123456.0; expect(t == '123456', 'six digits: ' + t);
        t = 0.1f; expect(t == '0.1', 'float: ' + t);
        t = true; expect(t == 'true', 'bool');
        expect(-7 + 's' == '-7s', 'int on the left');
        int64 big = -9223372036854775807 - 1;
        expect('' + big == '-9223372036854775808', 'int64 min');
        uint64 ubig = 18446744073709551615;
        expect('' + ubig == '18446744073709551615', 'uint64 max');
        expect('v' + false == 'vfalse', 'bool on the right');
    )");
}

TEST(ScriptString, FormatFunctions)
{
    ScriptHarness h;
    // Width counts the whole text, so 2.5 with width 6 and one decimal is padded to 0002.5. The
    // default precision is 0, which rounds 3.75 to 4. The text of 1e300 has 301 digits, a point
    // and two decimals, 304 in all, so a short fixed buffer would cut it.
    expectScript(h, R"(
        expect(formatInt(255, 'h', 4) == '  ff', 'hex width');
        expect(formatInt(255, '0H', 6) == '0000FF', 'zero padded upper hex');
        expect(formatInt(-5, 'l', 4) == '-5  ', 'left');
        expect(formatInt(5, '+') == '+5', 'sign');
        expect(formatInt(-1, 'h') == 'ffffffffffffffff', '64-bit two complement');
        expect(formatUInt(42, '', 5) == '   42', 'uint width');
        expect(formatFloat(1234.5, 'e', 0, 2) == '1.23e+03', 'exponent');
        expect(formatFloat(2.5, '0', 6, 1) == '0002.5', 'zero padded float');
        expect(formatFloat(3.75) == '4' && formatFloat(3.14159, '', 0, 2) == '3.14', 'precision');
        expect(formatFloat(1e300, '', 0, 2).length == 304, 'huge fixed text comes back whole');
    )");
}

TEST(ScriptString, ParseFunctions)
{
    ScriptHarness h;
    // The last argument receives the number of bytes used, and starting it at 99 shows that it is
    // written. '-12abc' uses 3 bytes; '0x1f' stops at the x after one zero. The integer parsers
    // refuse leading blanks, while parseFloat skips and counts them, so '  2' uses 3. An
    // unsupported base gives 0 with nothing used.
    expectScript(h, R"(
        uint n = 99;
        expect(parseInt('-12abc', 10, n) == -12 && n == 3, '-12abc');
        expect(parseInt('ff', 16, n) == 255 && n == 2, 'hex');
        expect(parseInt('0x1f', 16, n) == 0 && n == 1, 'no 0x prefix');
        expect(parseInt(' 12', 10, n) == 0 && n == 0, 'no blanks');
        expect(parseInt('12', 8, n) == 0 && n == 0, 'unsupported base');
        expect(parseInt('-', 10, n) == 0 && n == 1, 'lone sign');
        expect(parseUInt('-1', 10, n) == 0 && n == 0, 'no sign for uint');
        expect(parseUInt('18446744073709551615', 10, n) == 18446744073709551615 && n == 20, 'uint64 max');
        expect(parseFloat('3.5kg', n) == 3.5 && n == 3, 'float prefix');
        expect(parseFloat('  2', n) == 2 && n == 3, 'float blanks');
        expect(parseFloat('abc', n) == 0 && n == 0, 'nothing');
        expect(parseInt('42') == 42, 'defaults');
    )");
}

TEST(ScriptString, ParseFloatIgnoresProcessLocale)
{
    // A locale with a decimal comma must not change script number texts.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text its result points to.
    std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first is not installed.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    ScriptHarness h;
    expectScript(h, R"(
        uint n = 0;
        expect(parseFloat('3.25', n) == 3.25 && n == 4, 'point is the separator');
        expect(formatFloat(2.5, '', 0, 1) == '2.5', 'format uses a point');
        string t = 0.5; expect(t == '0.5', 'number text uses a point');
    )");
    // The locale belongs to the whole process, so it is put back before the skip below leaves the
    // function; otherwise later tests would run with a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(ScriptString, LiteralsShareOneCountedConstant)
{
    ScriptHarness h;
    // Counted after the harness is set up, so that only the literals of the two modules change the
    // number.
    unsigned before = stringConstantCount();
    ASSERT_TRUE(h.build("string a() { return 'hello-shared'; }", "one"));
    unsigned afterOne = stringConstantCount();
    EXPECT_EQ(afterOne, before + 1);
    ASSERT_TRUE(h.build("string b() { return 'hello-shared'; }", "two"));
    EXPECT_EQ(stringConstantCount(), afterOne);
    // The second module still uses the text, so the constant must outlive the first one. The
    // garbage collection lets the engine free what the discarded module held before the count is
    // read.
    h.engine->DiscardModule("one");
    h.engine->GarbageCollect();
    EXPECT_EQ(stringConstantCount(), afterOne);
    ASSERT_EQ(h.run("string b()", "two"), AngelScript::asEXECUTION_FINISHED);
    EXPECT_EQ(h.lastString(), "hello-shared");
    // The context still holds the function it ran and its return value, which would keep module
    // "two" alive. It lets go here, after lastString() has read the result, so that the count can
    // fall back to where it began.
    h.ctx->Unprepare();
    h.engine->DiscardModule("two");
    h.engine->GarbageCollect();
    EXPECT_EQ(stringConstantCount(), before);
}
