/*
 * Turns nested scope objects into a tree of summed thread processor time. A scope opened while
 * measuring is on goes on a stack; its destructor adds the elapsed time to the node reached by the
 * names on that stack, then pops. Scopes must close in reverse order of opening, because the pop
 * takes the last entry, whichever scope is closing.
 */
#include "app/Profiler.h"

#include <algorithm>
#include <ctime>

#include "app/PrintfFormat.h"

CProfiler& getProfiler()
{
    static CProfiler profiler;
    return profiler;
}

CProfileScope::CProfileScope(const char* name)
{
    CProfiler& profiler = getProfiler();
    if (!profiler.enabled)
        return;
    this->name = name;
    startUs = CProfiler::readClock();
    profiler.enterScope(this);
}

CProfileScope::~CProfileScope()
{
    // Tests the start time, not the enabled flag, so a scope opened before measuring was switched
    // off still leaves the stack.
    if (startUs != 0)
        getProfiler().leaveScope();
}

uint64_t CProfiler::readClock()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<uint64_t>(static_cast<double>(now.tv_sec) * 1000000.0 + static_cast<double>(now.tv_nsec) / 1000.0);
}

void CProfiler::enterScope(CProfileScope* scope) { scopeStack.push_back(scope); }

void CProfiler::leaveScope()
{
    if (scopeStack.empty())
        return;
    addSample(readClock());
    scopeStack.pop_back();
}

void CProfiler::addSample(uint64_t nowUs)
{
    CProfileNode* node = &root;
    for (CProfileScope* scope : scopeStack) {
        std::unique_ptr<CProfileNode>& child = node->children[scope->name ? scope->name : ""];
        if (!child)
            child = std::make_unique<CProfileNode>();
        node = child.get();
    }
    // Just the innermost node gets the time, nested scopes included: a 10 ms parent with a 4 ms
    // child counts 10 and 4.
    if (!scopeStack.empty())
        node->totalUs += nowUs - scopeStack.back()->startUs;
}

void CProfiler::reset()
{
    root.children.clear();
    root.totalUs = 0;
}

void CProfiler::report(const ReportPrinter& print)
{
    if (root.children.empty()) {
        print(ReportLine::NothingCollected, "No performance data was collected. See g_measureperformance.");
        return;
    }
    print(ReportLine::Header, "Dumping performance data");
    // Samples never reach the root, so its total is rebuilt from the top-level scopes; shares at
    // every depth are taken of it.
    root.totalUs = 0;
    for (const auto& [name, child] : root.children)
        root.totalUs += child->totalUs;
    reportNode(root, 0, print);
}

void CProfiler::reportNode(const CProfileNode& node, int depth, const ReportPrinter& print)
{
    std::vector<std::pair<const std::string*, const CProfileNode*>> sorted;
    sorted.reserve(node.children.size());
    for (const auto& [name, child] : node.children)
        sorted.emplace_back(&name, child.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second->totalUs > b.second->totalUs; });

    const float minimumShare = threshold / 100.0f;
    for (const auto& [name, child] : sorted) {
        const double share = root.totalUs ? static_cast<double>(child->totalUs) / static_cast<double>(root.totalUs) : 0.0;
        // Skipping a node drops its whole subtree; a threshold of 0.2 gives a minimum share of
        // 0.002.
        if (minimumShare > share)
            continue;
        const ReportLine kind = name->starts_with("<") ? ReportLine::EngineScope : ReportLine::ScriptScope;
        const int indent = 2 * depth;
        const char blank = ' ';
        const double percent = share * 100.0;
        const char* text = name->c_str();
        print(kind, formatPrintfText("%*c%3.1f%% %s", fmt::make_printf_args(indent, blank, percent, text)));
        reportNode(*child, depth + 1, print);
    }
}
