// libcurl loaded on demand: the table from the real library works; one that
// cannot be loaded, or a library that is not libcurl, gives the fallbacks,
// which fail every set-up as libcurl does and hold nothing.
#include <gtest/gtest.h>

#include <string>

#include "web/CurlLibrary.h"

TEST(CurlLibrary, TheLibraryItselfSetsUpAHandle)
{
    std::string whyNot;
    // The reason is filled in for the failure message; the ASSERT below stops the test before any
    // call goes through a table of fallbacks.
    const CurlLibrary curl = loadCurlLibrary("libcurl.so.4", &whyNot);
    ASSERT_TRUE(curl.loaded) << whyNot;
    // libcurl wants global_init before the first handle and global_cleanup after the last one is
    // gone, hence the order of this test.
    EXPECT_EQ(curl.global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* easy = curl.easy_init();
    ASSERT_NE(easy, nullptr);
    // Options are only stored here. No transfer is performed, so nothing has to listen at this
    // address.
    EXPECT_EQ(curl.easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
    // The option call is variadic in libcurl and reads numbers as long, so the L suffix matters.
    EXPECT_EQ(curl.easy_setopt(easy, CURLOPT_TIMEOUT, 5L), CURLE_OK);
    // Starts at -1 so that the 0 below proves the call wrote it; libcurl reports 0 while no
    // response has been received.
    long code = -1;
    EXPECT_EQ(curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(code, 0);
    curl_slist* list = curl.slist_append(nullptr, "X-Test: 1");
    EXPECT_NE(list, nullptr);
    curl.slist_free_all(list);
    curl.easy_cleanup(easy);
    CURLM* multi = curl.multi_init();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(curl.multi_cleanup(multi), CURLM_OK);
    // A text other than the fallback's shows that the real function is in the table.
    EXPECT_STRNE(curl.easy_strerror(CURLE_COULDNT_CONNECT), "libcurl could not be loaded");
    curl.global_cleanup();
}

TEST(CurlLibrary, AMissingOrWrongLibraryGivesStandInsThatFailEverySetUp)
{
    struct Case
    {
        const char* soname;
        const char* reason; // a part of the reason given
    };
    // The rows fail at different steps: a library that is not found, one that lacks libcurl's
    // functions, and no name at all. The reason must name the soname or function concerned.
    const Case cases[] = {
        {"libno-such-library-orv.so.0", "libno-such-library-orv.so.0"},
        {"libz.so.1", "curl_global_init"},
        {nullptr, "no library name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname ? c.soname : "(null)");
        std::string whyNot;
        const CurlLibrary curl = loadCurlLibrary(c.soname, &whyNot);
        EXPECT_FALSE(curl.loaded);
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
        EXPECT_EQ(curl.global_init(CURL_GLOBAL_ALL), CURLE_FAILED_INIT);
        EXPECT_EQ(curl.easy_init(), nullptr);
        EXPECT_EQ(curl.multi_init(), nullptr);
        EXPECT_EQ(curl.easy_setopt(nullptr, CURLOPT_URL, "https://example.invalid/"), CURLE_FAILED_INIT);
        EXPECT_EQ(curl.easy_perform(nullptr), CURLE_FAILED_INIT);
        // The 7 must survive: the failing getinfo leaves its output alone, so callers have to look
        // at the result first.
        long code = 7;
        EXPECT_EQ(curl.easy_getinfo(nullptr, CURLINFO_RESPONSE_CODE, &code), CURLE_FAILED_INIT);
        EXPECT_EQ(code, 7);
        EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "libcurl could not be loaded");
        EXPECT_EQ(curl.slist_append(nullptr, "X-Test: 1"), nullptr);
        // Unlike getinfo, these fallbacks do write their counts. Going from 5 to 0 tells a caller
        // that loops on them that nothing is running or left.
        int running = 5, left = 5, ready = 5;
        EXPECT_EQ(curl.multi_perform(nullptr, &running), CURLM_BAD_HANDLE);
        EXPECT_EQ(running, 0);
        EXPECT_EQ(curl.multi_info_read(nullptr, &left), nullptr);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(curl.multi_poll(nullptr, nullptr, 0, 1, &ready), CURLM_BAD_HANDLE);
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(curl.multi_add_handle(nullptr, nullptr), CURLM_BAD_HANDLE);
        EXPECT_EQ(curl.multi_wakeup(nullptr), CURLM_BAD_HANDLE);
        EXPECT_EQ(curl.multi_cleanup(nullptr), CURLM_BAD_HANDLE);
        // These return nothing to compare; the check is that clean-up with null handles gets
        // through the fallbacks.
        curl.easy_cleanup(nullptr);
        curl.easy_reset(nullptr);
        curl.slist_free_all(nullptr);
        curl.global_cleanup();
    }
}
