#pragma once
// The layer check: reads the layer table (src/layers.txt) and every
// `#include "..."` of the .h and .cpp files under a source folder, and lists
// each include that points to a folder ranked above the including file's own.
#include <map>
#include <string>
#include <vector>

struct LayerViolation
{
    std::string file;       // relative to the source folder
    int line = 0;
    std::string included;   // relative to the source folder
    std::string fromLayer;  // the including file's folder
    std::string toLayer;    // the included file's folder
};

struct LayerReport
{
    // Table lines that could not be read, folders with code that the table
    // does not list, folders listed twice.
    std::vector<std::string> tableErrors;
    std::vector<LayerViolation> violations;
    // How many includes of files under the source folder were checked.
    int includesChecked = 0;
};

// sourceDir holds the code and its layers.txt.
LayerReport checkLayers(const std::string& sourceDir);

// One line per fault, for a failure message.
std::string describe(const LayerReport& report);

// The layer table: folder -> rank (its line among the non-empty lines).
// Unreadable tables and folders listed twice go to errors.
std::map<std::string, int> readLayerTable(const std::string& tablePath, std::vector<std::string>& errors);

// The folder part of a relative path ("" for a file at the top).
std::string folderOf(const std::string& relative);
