#pragma once
// Builds one script file, with every file it includes, into one engine module:
// loads each file, runs the preprocessor over it (#if/#ifdef/#ifndef/#endif,
// #define, #include, #BRK, metadata blocks), adds it as a script section,
// records the processed text in the manager's source map and compiles.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>


namespace AngelScript {
class asIScriptEngine;
class asIScriptModule;
} // namespace AngelScript

class CScriptManager;
struct CScriptSource;

struct ScriptSectionText
{
    std::string name;
    std::string text;
};

// One metadata block and the declaration that follows it.
struct MetadataDeclaration
{
    enum Kind { TYPE = 1, FUNCTION = 2, VARIABLE = 3, VIRTUAL_PROPERTY = 4 };
    std::string metadata;
    std::string declaration;
    int kind = 0;
    std::string parentClass;
    std::string nameSpace;
};

struct ClassMetadata
{
    std::string className;
    std::unordered_map<int, std::string> functionMetadata;
    std::unordered_map<int, std::string> propertyMetadata;
};

class CScriptModuleBuilder
{
public:
    explicit CScriptModuleBuilder(CScriptManager& manager);
    CScriptModuleBuilder(const CScriptModuleBuilder&) = delete;
    CScriptModuleBuilder& operator=(const CScriptModuleBuilder&) = delete;

    int BeginModule(AngelScript::asIScriptEngine* engine, const std::string& moduleName);
    void AddDefine(const std::string& word);
    bool IsDefined(const std::string& word) const;
    bool MarkIncluded(const std::string& path);
    int LoadSection(const std::string& path);
    int AddFile(const std::string& path);
    int Compile();
    AngelScript::asIScriptModule* CurrentModule() const { return module; }

    const std::set<std::string>& getIncludedPaths() const { return includedPaths; }
    const std::set<std::string>& getDefinedWords() const { return definedWords; }

    // Filed metadata (empty text when none).
    std::string GetMetadataForType(int typeId) const;
    std::string GetMetadataForFunction(int functionId) const;
    std::string GetMetadataForVariable(int variableIndex) const;
    std::string GetMetadataForTypeMethod(int typeId, int methodId) const;
    std::string GetMetadataForTypeProperty(int typeId, int propertyIndex) const;

private:
    CScriptManager& manager;
    AngelScript::asIScriptEngine* engine = nullptr;
    AngelScript::asIScriptModule* module = nullptr;
    std::string text;
    // The module's processed sections, added to it at the build.
    std::vector<ScriptSectionText> sections;

    std::vector<MetadataDeclaration> metadataDeclarations;
    std::string currentClass;
    std::string currentNamespace;
    std::unordered_map<int, std::string> typeMetadata;
    std::unordered_map<int, std::string> functionMetadata;
    std::unordered_map<int, std::string> variableMetadata;
    std::unordered_map<int, ClassMetadata> classMetadata;

    std::set<std::string> includedPaths;
    std::set<std::string> definedWords;
    CScriptSource* rootSource = nullptr;

    int token(size_t pos, size_t& length, int* tokenClass = nullptr) const;
    void blank(size_t from, size_t to);
    void firstPass();
    size_t blankExcludedBlock(size_t pos);
    void secondPass(std::vector<std::string>& includes);
    size_t collectMetadata(size_t pos);
    size_t skipToAfter(size_t pos, char what);
    size_t skipBlock(size_t pos);
    int loadIncludes(const std::string& path, const std::vector<std::string>& includes, CScriptSource& record);
    void fileMetadata();
    ClassMetadata* classRecord(const std::string& className, int& typeId);
};
