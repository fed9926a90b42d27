#include "shared"
#include "lib/flags../.as"
#include "../TYdded.as"
#include "/Scr ipded.as"
#inclede "/Scr ipt "/Scrr.as"
void f() {
void  shared¤); }
