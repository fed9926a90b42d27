#pragma once
// Script registration of the shape: ShapeConsts, ShapeVars,
// ShapePlatformDirection, CShape and the blob's shape property.
void RegisterCShapeBindings();
