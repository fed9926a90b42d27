#pragma once
// The engine's everyday value types: Irrlicht's strings, arrays, colours and
// vectors, under the short names the whole code base uses.
#include <irrTypes.h>
#include <irrString.h>
#include <irrArray.h>
#include <SColor.h>
#include <vector2d.h>
#include <position2d.h>

namespace core = irr::core;
namespace video = irr::video;

using irr::u8;
using irr::s8;
using irr::u16;
using irr::s16;
using irr::u32;
using irr::s32;
using irr::u64;
using irr::s64;
using irr::f32;
using irr::f64;

using Vec2f = irr::core::vector2d<irr::f32>;
using SColor = irr::video::SColor;
