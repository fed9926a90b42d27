#include "../../outside.as"
#include "../outside"
#include "//etc/passwd"
void f() { int x = (((1))); string s = "((("; }
