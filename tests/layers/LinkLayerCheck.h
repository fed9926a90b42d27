#pragma once
// The layer check at link level: an include check cannot see a lower layer
// that declares a function itself and calls one defined higher up. This
// reads the symbols each compiled object defines and needs (with `nm`) and
// lists every symbol an object of a lower folder takes from an object of a
// higher folder, by the same layer table (src/layers.txt).
#include <set>
#include <string>
#include <vector>

struct LinkViolation
{
    // The source file of the object that needs the symbol, relative to the
    // source folder; for the object of a batch of several files, "one of "
    // and the batch's files.
    std::string fromFile;
    std::string toFile;   // the source file(s) of the object that defines it, named the same way
    std::string symbol;   // demangled
    std::string fromLayer;
    std::string toLayer;
};

struct LinkReport
{
    // Unreadable table, objects or batch lists; a batch of files of more
    // than one layer (the calls between them never reach the link).
    std::vector<std::string> errors;
    std::vector<LinkViolation> violations;
    int objectsRead = 0;
    std::set<std::string> sourcesRead; // relative to the source folder
    int linksChecked = 0; // needed symbols found defined in another object
};

// sourceDir holds the code and its layers.txt; objectsDir is where the
// build put the objects of the files compiled alone, mirroring the code
// (File.cpp -> File.cpp.o). batchesDir, when given, is where it put the
// batched compiles (cmake/BuildSpeed.cmake): each unity_<name>_cxx.cxx lists
// the files it includes, beside its object unity_<name>_cxx.cxx.o; a build
// without batches has no such folder. A batch's object stands for all its
// files, which must be of one layer. Files that no longer exist (left over
// in a build tree) are skipped.
LinkReport checkLinkLayers(const std::string& sourceDir, const std::string& objectsDir,
                           const std::string& batchesDir = {});

std::string describe(const LinkReport& report);
