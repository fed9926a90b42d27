#pragma once
// Script registration of CMovement, MovementVars and the keys enumeration.
void RegisterCMovementBindings();
