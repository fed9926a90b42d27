#include "console/PrintQueue.h"

#include <mutex>
#include <string>
#include <vector>

#include "console/Console.h"

namespace {
std::mutex printQueueMutex;
std::vector<std::string> printQueue;
} // namespace

void queueConsolePrint(const char* text)
{
    std::lock_guard<std::mutex> lock(printQueueMutex);
    printQueue.emplace_back(text ? text : "");
}

void flushQueuedConsolePrints()
{
    std::lock_guard<std::mutex> lock(printQueueMutex);
    for (const std::string& text : printQueue) {
        // The console may go away between lines (it never does today), and
        // its default colour is read again for each line.
        if (CConsole* console = getConsole())
            console->print(text, console->defaultColour);
    }
    printQueue.clear();
}

void discardQueuedConsolePrints()
{
    std::lock_guard<std::mutex> lock(printQueueMutex);
    printQueue.clear();
}
