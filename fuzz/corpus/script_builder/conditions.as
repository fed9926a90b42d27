#define A
#ifdef A
void a() {}
#endif
#ifndef B
void b() {}
#endif
#if SERVER_ONLY
void c() {}
#endif
#BRK
[meta]
class K { [m] int x; }
namespace N { void g() {} }
