/*
 * Fills a table of libcurl function pointers at run time, so the program needs no link-time
 * dependency on the library's functions. loadCurlLibrary opens the shared library and looks up
 * each function through take. If the opening or a single lookup fails, the complete fallback table
 * is returned instead, so callers can call through every pointer without a check. curlLibrary
 * keeps one such table for the whole process.
 */
#include "web/CurlLibrary.h"

#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "console/PrintQueue.h"

namespace {

// The fallbacks: every set-up fails, nothing is held.
CURLcode failedInit(long) { return CURLE_FAILED_INIT; }
void nothing() {}
CURL* noEasy() { return nullptr; }
// The fallbacks repeat the exact signatures of the table, variadic ones included, because a call
// through a pointer of another function type is undefined.
CURLcode failedSetopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode failedPerform(CURL*) { return CURLE_FAILED_INIT; }
void noEasyCleanup(CURL*) {}
CURLcode failedGetinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
const char* missingText(CURLcode) { return "libcurl could not be loaded"; }
// Hands back the list it was given, so a caller that writes the result over its own list pointer
// loses nothing.
curl_slist* noList(curl_slist* list, const char*) { return list; }
void noListFree(curl_slist*) {}
CURLM* noMulti() { return nullptr; }
CURLMcode badMultiHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode badMultiPerform(CURLM*, int* running)
{
    // The outputs are optional, as in libcurl, but a given one is set so that the caller does not
    // read an old count.
    if (running)
        *running = 0;
    return CURLM_BAD_HANDLE;
}
CURLMsg* noMessage(CURLM*, int* left)
{
    if (left)
        *left = 0;
    return nullptr;
}
// A poll without a multi handle still waits its time, as libcurl's does, so
// that a worker that polls in a loop does not spin.
CURLMcode waitingPoll(CURLM*, curl_waitfd*, unsigned int, int timeoutMs, int* ready)
{
    if (ready)
        *ready = 0;
    if (timeoutMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return CURLM_BAD_HANDLE;
}
CURLMcode badMulti(CURLM*) { return CURLM_BAD_HANDLE; }

CurlLibrary failingFallbacks()
{
    CurlLibrary table;
    table.global_init = &failedInit;
    table.global_cleanup = &nothing;
    table.easy_init = &noEasy;
    table.easy_setopt = &failedSetopt;
    table.easy_perform = &failedPerform;
    table.easy_cleanup = &noEasyCleanup;
    // easy_reset has the same signature as easy_cleanup, and without a handle both have nothing to
    // do, so one function serves for the two.
    table.easy_reset = &noEasyCleanup;
    table.easy_getinfo = &failedGetinfo;
    table.easy_strerror = &missingText;
    table.slist_append = &noList;
    table.slist_free_all = &noListFree;
    table.multi_init = &noMulti;
    table.multi_add_handle = &badMultiHandle;
    table.multi_remove_handle = &badMultiHandle;
    table.multi_perform = &badMultiPerform;
    table.multi_info_read = &noMessage;
    table.multi_poll = &waitingPoll;
    table.multi_wakeup = &badMulti;
    table.multi_cleanup = &badMulti;
    table.loaded = false;
    return table;
}

// Looks up one function and stores it in the slot, whose type supplies the cast. Nothing checks
// that the symbol really has that type, so the name and the slot must match at each call. Only the
// first name not found is kept in missing, for the error text.
template <class Function> bool take(void* library, const char* name, Function& slot, std::string& missing)
{
    void* symbol = ::dlsym(library, name);
    if (!symbol) {
        if (missing.empty())
            missing = name;
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

} // namespace

CurlLibrary loadCurlLibrary(const char* soname, std::string* whyNot)
{
    // RTLD_NOW makes unresolved symbols fail here, where the fallbacks can still take over, and
    // not in the middle of a transfer. RTLD_LOCAL keeps the library's symbols from serving
    // libraries loaded later.
    void* library = soname ? ::dlopen(soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library) {
        // Reading dlerror also clears it, so the text is fetched once and kept before it is tested
        // and copied.
        const char* error = soname ? ::dlerror() : "no library name";
        if (whyNot)
            *whyNot = error ? error : "unknown error";
        return failingFallbacks();
    }
    // The function pointers start without a value. This table may therefore be returned only when
    // every lookup below has succeeded.
    CurlLibrary table;
    std::string missing;
    bool all = true;
    all &= take(library, "curl_global_init", table.global_init, missing);
    all &= take(library, "curl_global_cleanup", table.global_cleanup, missing);
    all &= take(library, "curl_easy_init", table.easy_init, missing);
    all &= take(library, "curl_easy_setopt", table.easy_setopt, missing);
    all &= take(library, "curl_easy_perform", table.easy_perform, missing);
    all &= take(library, "curl_easy_cleanup", table.easy_cleanup, missing);
    all &= take(library, "curl_easy_reset", table.easy_reset, missing);
    all &= take(library, "curl_easy_getinfo", table.easy_getinfo, missing);
    all &= take(library, "curl_easy_strerror", table.easy_strerror, missing);
    all &= take(library, "curl_slist_append", table.slist_append, missing);
    all &= take(library, "curl_slist_free_all", table.slist_free_all, missing);
    all &= take(library, "curl_multi_init", table.multi_init, missing);
    all &= take(library, "curl_multi_add_handle", table.multi_add_handle, missing);
    all &= take(library, "curl_multi_remove_handle", table.multi_remove_handle, missing);
    all &= take(library, "curl_multi_perform", table.multi_perform, missing);
    all &= take(library, "curl_multi_info_read", table.multi_info_read, missing);
    all &= take(library, "curl_multi_poll", table.multi_poll, missing);
    all &= take(library, "curl_multi_wakeup", table.multi_wakeup, missing);
    all &= take(library, "curl_multi_cleanup", table.multi_cleanup, missing);
    if (!all) {
        // The library stays mapped (nothing of it is called): unloading a
        // library whose set-up has run is not safe in general.
        if (whyNot)
            *whyNot = std::string(soname) + " has no " + missing;
        return failingFallbacks();
    }
    table.loaded = true;
    return table;
}

const CurlLibrary& curlLibrary()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait. A failed load is thus kept too: it is neither tried again nor reported again.
    static const CurlLibrary table = [] {
        std::string whyNot;
        CurlLibrary loaded = loadCurlLibrary("libcurl.so.4", &whyNot);
        if (!loaded.loaded)
            queueConsolePrint(("libcurl could not be loaded (" + whyNot + "): web and update requests fail").c_str());
        return loaded;
    }();
    return table;
}
