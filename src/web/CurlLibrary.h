#pragma once
// libcurl, loaded into the process when a transfer is first set up. A server
// without a web or update address never sets one up, so it never maps the
// library nor the libraries it brings with it, which would otherwise be
// loaded and relocated at every start.
//
// The table's functions are libcurl's own (same arguments, same results).
// When the library cannot be loaded, the console is told once and the table
// holds fallbacks that fail as libcurl does when it cannot set up: no easy
// or multi handle, CURLE_FAILED_INIT, an error text; the web clients already
// treat such failures as failed requests.
#include <curl/curl.h>

#include <string>

struct CurlLibrary
{
    CURLcode (*global_init)(long flags);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* easy);
    void (*easy_cleanup)(CURL* easy);
    void (*easy_reset)(CURL* easy);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready);
    CURLMcode (*multi_wakeup)(CURLM* multi);
    CURLMcode (*multi_cleanup)(CURLM* multi);
    // Whether the functions are the library's (false: the fallbacks).
    bool loaded = false;
};

// The process's table: the library is loaded at the first call (from any
// thread) and stays loaded.
const CurlLibrary& curlLibrary();
// A table from the shared library of that name (libcurl's own soname for
// the process's table), or the fallbacks with `whyNot` set when it cannot be
// loaded or lacks a function.
CurlLibrary loadCurlLibrary(const char* soname, std::string* whyNot);
