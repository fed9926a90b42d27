// `make bench` as the README gives it, run on the benchmark programs of this
// build in quick mode (BENCH_DIR names this build, so nothing is configured
// or built; BENCH_QUICK=1 runs each benchmark on a small scene for a short
// time). The headline figures of docs/benchmarks.md name, for each figure,
// the program, the line and the counter that print it: each of them must
// appear in what `make bench` prints, so that a figure naming a line nothing
// prints fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/OrvProcess.h"
#include "support/TestPaths.h"

using namespace orvtest;

namespace {

// make and the benchmark programs it starts run in a process group of their
// own; a case that ends before the group did ends the group with it.
struct OwnGroup
{
    pid_t group = -1;
    ~OwnGroup()
    {
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
};

// What the headline figures name, in their order: a program
// (`bench_X`), a benchmark's line (`BM_X/arg`, or `.../arg` for another
// argument of the line before), a figure line (`[ figure ] text`), or a
// counter on the line named last (`name_of_counter`).
struct Named
{
    enum Kind { Program, Line, Figure, Counter } kind;
    std::string text;
    std::string program; // the program named last before it
    std::string line;    // for a counter: the line named last before it
};

// The text of docs/benchmarks.md from its "## The headline figures" heading
// to the next heading.
std::string benchmarkSection(const std::string& readme)
{
    const size_t start = readme.find("\n## The headline figures\n");
    if (start == std::string::npos)
        return {};
    const size_t end = readme.find("\n#", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names in backticks of the section; anything else in backticks (the
// command, the folders) is not a name of what the programs print.
std::vector<Named> namedIn(const std::string& section)
{
    static const std::regex program(R"(bench_[A-Za-z0-9]+)");
    static const std::regex counter(R"([a-z][a-z0-9]*(_[A-Za-z0-9]+)+)");
    std::vector<Named> named;
    std::string currentProgram, currentLine;
    for (size_t open = section.find('`'); open != std::string::npos; open = section.find('`', open)) {
        const size_t close = section.find('`', open + 1);
        if (close == std::string::npos)
            break;
        std::string name = section.substr(open + 1, close - open - 1);
        open = close + 1;
        if (name.rfind("...", 0) == 0 && !currentLine.empty())
            name = currentLine.substr(0, currentLine.find('/')) + name.substr(3);
        if (std::regex_match(name, program)) {
            currentProgram = name;
            currentLine.clear();
            named.push_back({Named::Program, name, currentProgram, ""});
        } else if (name.rfind("BM_", 0) == 0) {
            currentLine = name;
            named.push_back({Named::Line, name, currentProgram, ""});
        } else if (name.rfind("[ figure ] ", 0) == 0) {
            currentLine.clear();
            named.push_back({Named::Figure, name, currentProgram, ""});
        } else if (std::regex_match(name, counter)) {
            named.push_back({Named::Counter, name, currentProgram, currentLine});
        }
    }
    return named;
}

// make's output split by program: the lines after "== bench_X" up to the
// next such line, under "bench_X".
std::map<std::string, std::vector<std::string>> linesByProgram(const std::vector<std::string>& lines)
{
    std::map<std::string, std::vector<std::string>> byProgram;
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : lines) {
        if (line.rfind("== bench_", 0) == 0) {
            const std::string name = line.substr(3, line.find(' ', 3) - 3);
            current = &byProgram[name];
            current->push_back(line);
        } else if (current) {
            current->push_back(line);
        }
    }
    return byProgram;
}

// A benchmark's line: its name (the first word) is the label or goes on
// from it with "/" (the iterations, the time kind).
bool isBenchmarkLine(const std::string& line, const std::string& label)
{
    if (line.rfind(label, 0) != 0)
        return false;
    return line.size() == label.size() || line[label.size()] == '/' || line[label.size()] == ' ';
}

// What of `named` the output does not hold, one line each (empty: all there).
std::string missing(const std::vector<Named>& named, const std::map<std::string, std::vector<std::string>>& byProgram)
{
    std::ostringstream report;
    auto linesOf = [&](const std::string& program) -> const std::vector<std::string>* {
        const auto found = byProgram.find(program);
        return found == byProgram.end() ? nullptr : &found->second;
    };
    for (const Named& n : named) {
        const std::vector<std::string>* lines = linesOf(n.program);
        if (!lines) {
            report << "`" << n.text << "`: the program " << (n.program.empty() ? "(none named)" : n.program)
                   << " printed nothing\n";
            continue;
        }
        bool found = false;
        switch (n.kind) {
        case Named::Program:
            found = true;
            break;
        case Named::Line:
            for (const std::string& line : *lines)
                found = found || isBenchmarkLine(line, n.text);
            break;
        case Named::Figure:
            for (const std::string& line : *lines)
                found = found || line.rfind(n.text, 0) == 0;
            break;
        case Named::Counter:
            for (const std::string& line : *lines) {
                if (n.line.empty() || !isBenchmarkLine(line, n.line))
                    continue;
                std::istringstream words(line);
                for (std::string word; words >> word;)
                    found = found || word.rfind(n.text + "=", 0) == 0;
            }
            break;
        }
        if (!found)
            report << "`" << n.text << "`" << (n.kind == Named::Counter ? " on `" + n.line + "`" : std::string())
                   << ": not printed by " << n.program << "\n";
    }
    return report.str();
}

TEST(MakeBenchE2E, EveryBenchPrintsItsHeadlineLines)
{
#ifndef ORV_TESTS_WITH_BENCH
    GTEST_SKIP() << "this build has no benchmark programs: configure it with -DORV_BENCH=ON "
                    "-DORV_BENCH_HEADLINE_ONLY=ON (make test does) to run this test";
#endif
    const auto readme = readFile(sourceDir() + "/docs/benchmarks.md");
    ASSERT_TRUE(readme.has_value());
    const std::vector<Named> named = namedIn(benchmarkSection(*readme));
    size_t programs = 0, lines = 0;
    for (const Named& n : named) {
        programs += n.kind == Named::Program;
        lines += n.kind == Named::Line || n.kind == Named::Figure;
    }
    ASSERT_GT(programs, 0u) << "docs/benchmarks.md's headline figures name no benchmark program";
    ASSERT_GT(lines, 0u) << "docs/benchmarks.md's headline figures name no line of a benchmark";

    // The benchmark programs of this build, beside its executable.
    const std::string buildDir = std::filesystem::path(orvBinary()).parent_path().string();
    bool built = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(buildDir + "/bench", error))
        built = built || entry.path().filename().string().rfind("bench_", 0) == 0;
    ASSERT_TRUE(built) << "no benchmark programs in " << buildDir
                       << "/bench: configure this build with -DORV_BENCH=ON -DORV_BENCH_HEADLINE_ONLY=ON (make test does)";
    TempDir dir;
    std::vector<std::string> words = {"make", "--no-print-directory", "-C", sourceDir(), "bench",
                                      "BENCH_DIR=" + buildDir, "BENCH_QUICK=1"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string scratch = dir.path();
    OrvProcess make(dir.path(), [&argv, &scratch] {
        ::setpgid(0, 0);
        // The programs' scratch folders go into the case's own.
        ::setenv("TMPDIR", scratch.c_str(), 1);
        ::execvp("make", argv.data());
        return 127;
    });
    ASSERT_GT(make.pid(), 0);
    OwnGroup group{make.pid()};
    const auto status = make.waitForExit(std::chrono::seconds(840));
    ASSERT_TRUE(status.has_value()) << "make bench did not end within 14 minutes\n" << make.output();
    group.group = -1;
    EXPECT_TRUE(status->exitedWith(0)) << make.output() << make.errorOutput();

    const auto output = make.outputLines();
    const auto byProgram = linesByProgram(output);
    for (const auto& [program, programLines] : byProgram) {
        EXPECT_NE(programLines.front().find("(quick:"), std::string::npos) << programLines.front();
        for (const std::string& line : programLines)
            EXPECT_EQ(line.find("ERROR OCCURRED"), std::string::npos) << program << ": " << line;
    }
    EXPECT_EQ(missing(named, byProgram), "") << make.output() << make.errorOutput();

    // A line and a counter that nothing prints are found missing: the check
    // above can fail.
    const auto firstLine = std::find_if(named.begin(), named.end(), [](const Named& n) { return n.kind == Named::Line; });
    ASSERT_NE(firstLine, named.end());
    const std::string notPrinted = missing({{Named::Line, "BM_NothingPrintsThis", firstLine->program, ""},
                                            {Named::Counter, "no_such_counter", firstLine->program, firstLine->text}},
                                           byProgram);
    EXPECT_NE(notPrinted.find("`BM_NothingPrintsThis`: not printed by " + firstLine->program), std::string::npos)
        << notPrinted;
    EXPECT_NE(notPrinted.find("`no_such_counter` on `" + firstLine->text + "`"), std::string::npos) << notPrinted;
}

} // namespace
