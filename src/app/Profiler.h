#pragma once
// Processor time of the main thread per named code stretch ("scope"),
// reported as a tree of shares. While measuring is off, opening a scope costs
// one flag test.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CProfileScope
{
public:
    explicit CProfileScope(const char* name);
    ~CProfileScope();
    CProfileScope(const CProfileScope&) = delete;
    CProfileScope& operator=(const CProfileScope&) = delete;

    const char* name = nullptr;
    // Thread processor time at the open in microseconds; 0: not opened.
    uint64_t startUs = 0;
};

struct CProfileNode
{
    uint64_t totalUs = 0;
    std::unordered_map<std::string, std::unique_ptr<CProfileNode>> children;
};

class CProfiler
{
public:
    static uint64_t readClock();
    void enterScope(CProfileScope* scope);
    void leaveScope();
    void addSample(uint64_t nowUs);
    // Discards every node below the root.
    void reset();
    // What a line of the report says.
    enum class ReportLine
    {
        NothingCollected,
        Header,
        // A scope of the engine ("<...>").
        EngineScope,
        // A scope of a script function.
        ScriptScope,
    };
    using ReportPrinter = std::function<void(ReportLine kind, const std::string& text)>;
    // Hands the report to the printer line by line: a header, then every
    // scope at or above the threshold as a tree, largest share first; or one
    // line saying that nothing was collected.
    void report(const ReportPrinter& print);

    // The variable of g_measureperformance.
    bool enabled = false;
    // Report lines below this share (in percent) are left out.
    float threshold = 0.2f;

    const CProfileNode& getRoot() const { return root; }

private:
    void reportNode(const CProfileNode& node, int depth, const ReportPrinter& print);

    std::vector<CProfileScope*> scopeStack;
    CProfileNode root;
};

// The process's one profiler.
CProfiler& getProfiler();
