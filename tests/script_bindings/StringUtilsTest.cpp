// join, trim, split, toUpper, toLower, replace and getHash.
#include <gtest/gtest.h>

#include "ScriptCheck.h"

using orvtest::expectScript;
using orvtest::ScriptHarness;

// The script text is a C++ raw string, so '\t\r\n' reaches the script compiler unexpanded and is
// turned into bytes there. join puts the separator between elements, which is why an empty last
// element still leaves a comma at the end. Byte 160 has to survive trim because it can be the
// second half of a UTF-8 character: à is C3 A0.
TEST(ScriptStringUtils, JoinAndTrim)
{
    ScriptHarness h;
    expectScript(h, R"(
        array<string> none;
        expect(join(none, ',') == '', 'empty');
        expect(join({'a'}, ',') == 'a', 'one');
        expect(join({'a', 'b', ''}, ',') == 'a,b,', 'empty last element');
        expect(trim('  ab  ') == 'ab' && trim('ab') == 'ab' && trim('   ab') == 'ab', 'trim');
        expect(trim('ab \t\r\n') == 'ab' && trim('    ') == '' && trim('') == '', 'white space');
        string nb = 'xabx'; nb[0] = 160; nb[3] = 160;
        expect(trim(nb) == nb, 'byte 160 is not white space');
    )");
}

// A text with n separators gives n + 1 parts, empty ones included: ',a,' splits into '', 'a' and
// ''. Calling split with no argument behaves like the empty separator.
TEST(ScriptStringUtils, Split)
{
    ScriptHarness h;
    expectScript(h, R"(
        expect(join('a,b,,c'.split(','), '|') == 'a|b||c' && 'a,b,,c'.split(',').length == 4, 'empty part');
        expect(join(',a,'.split(','), '|') == '|a|' && ',a,'.split(',').length == 3, 'separators at the ends');
        expect('abc'.split(',').length == 1 && 'abc'.split(',')[0] == 'abc', 'no separator');
        expect(join('a--b'.split('--'), '|') == 'a|b', 'long separator');
        // An empty separator terminates: one part per byte.
        expect(join('abc'.split(''), '|') == 'a|b|c' && 'abc'.split().length == 3, 'empty separator');
        expect(''.split('').length == 1, 'empty text');
    )");
}

// replace goes on after the text it has put in, so 'aaa' with 'aa' to 'b' matches once at 0 and
// leaves the last 'a'. The hash is a signed 32-bit value, and the empty text gives the FNV offset
// basis 2166136261, seen as -2128831035.
TEST(ScriptStringUtils, CaseReplaceAndHash)
{
    ScriptHarness h;
    expectScript(h, R"(
        expect('Hello World'.toUpper() == 'HELLO WORLD' && 'Hello World'.toLower() == 'hello world', 'case');
        string grave = '  '; grave[0] = 0xC3; grave[1] = 0x80;
        expect(grave.toLower() == grave && grave.toUpper() == grave, 'utf-8 bytes unchanged');
        expect('one two one'.replace('one', '1') == '1 two 1', 'replace');
        expect('abc'.replace('', 'x') == 'abc', 'empty pattern');
        expect('aa'.replace('a', 'aa') == 'aaaa' && 'aaa'.replace('aa', 'b') == 'ba', 'no rescan');
        expect('abc'.getHash() == 440920331 && ''.getHash() == -2128831035 && 'a'.getHash() == -468965076, 'fnv-1a');
        string z1 = 'ab'; z1[1] = 0; string z2 = 'ac'; z2[1] = 0; z1 += 'x'; z2 += 'y';
        expect(z1.getHash() == z2.getHash() && z1.getHash() == 'a'.getHash(), 'hash stops at zero byte');
    )");
}
