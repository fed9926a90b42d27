#pragma once
// The layer check at link level: an include check cannot see a lower layer
// that declares a function itself and calls one defined higher up. This
// reads the symbols each compiled object defines and needs (with `nm`) and
// lists every symbol an object of a lower folder takes from an object of a
// higher folder, by the same layer table (src/layers.txt).
#include <string>
#include <vector>

struct LinkViolation
{
    std::string fromFile; // the source file of the object that needs the symbol, relative to the source folder
    std::string toFile;   // the source file of the object that defines it
    std::string symbol;   // demangled
    std::string fromLayer;
    std::string toLayer;
};

struct LinkReport
{
    std::vector<std::string> errors; // unreadable table or objects
    std::vector<LinkViolation> violations;
    int objectsRead = 0;
    int linksChecked = 0; // needed symbols found defined in another object
};

// sourceDir holds the code and its layers.txt; objectsDir is where the
// build put the objects of that code, mirroring it (File.cpp -> File.cpp.o).
// Objects whose source no longer exists (left over in a build tree) are skipped.
LinkReport checkLinkLayers(const std::string& sourceDir, const std::string& objectsDir);

std::string describe(const LinkReport& report);
