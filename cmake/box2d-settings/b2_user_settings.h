// The physics library's settings as it ships them, except that its chunk and
// buffer allocations go through our page arena (src/app/PageArena.h).
// Included by the library's b2_settings.h wherever B2_USER_SETTINGS is
// defined: orv_box2d defines it for itself and for everything linking it.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#define b2_lengthUnitsPerMeter 1.0f
#define b2_maxPolygonVertices 8

struct B2_API b2BodyUserData
{
	b2BodyUserData()
	{
		pointer = 0;
	}
	uintptr_t pointer;
};

struct B2_API b2FixtureUserData
{
	b2FixtureUserData()
	{
		pointer = 0;
	}
	uintptr_t pointer;
};

struct B2_API b2JointUserData
{
	b2JointUserData()
	{
		pointer = 0;
	}
	uintptr_t pointer;
};

B2_API void* b2Alloc_Default(int32 size);
B2_API void b2Free_Default(void* mem);

extern "C" void* orv_physics_alloc(int32_t size);
extern "C" void orv_physics_free(void* pointer);

inline void* b2Alloc(int32 size)
{
	return orv_physics_alloc(size);
}

inline void b2Free(void* mem)
{
	orv_physics_free(mem);
}

B2_API void b2Log_Default(const char* string, va_list args);

inline void b2Log(const char* string, ...)
{
	va_list args;
	va_start(args, string);
	b2Log_Default(string, args);
	va_end(args);
}
