#pragma once
// The team palette "Sprites/TeamPalette.png": row i holds key colour i in
// column 0 and its replacement for team colour t in column t.
#include <string>
#include <unordered_map>
#include <vector>

#include "app/CoreTypes.h"
#include "data/ImageReader.h"

class TeamPalette
{
public:
    explicit TeamPalette(ArgbImage image) : image(std::move(image)) {}
    // Replaces every key colour of the pixels whose alpha is above 64 by the
    // team colour's column (the last matching row decides); alpha is kept.
    // A team colour without a column in the palette changes nothing (one
    // warning a palette read). True when a pixel changed.
    bool apply(ArgbImage& pixels, s32 teamColour) const;
    u32 columns() const { return image.width; }

private:
    ArgbImage image;
    mutable bool warnedOfMissingColumn = false;
};

// The palette read through the file index and the image reader, kept until
// forgotten; null when it cannot be read.
const TeamPalette* teamPalette();
// The next teamPalette() reads the file again (after it changed).
void forgetTeamPalette();
