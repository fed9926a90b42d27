#pragma once
// The base layers' services (console/ConsoleServices.h,
// data/DataServices.h), handed in by the start-up: what the console and the
// data layer ask of the script host, the graphics object, the network
// session and the blob and rules subsystems.

// Fills in every service of the base layers. Each service looks up its
// subsystem when it is called, so this can run before any of them exists.
void installBaseLayerServices();
