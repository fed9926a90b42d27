/*
 * Builds one filesystem object per table row in its own temporary directory, then checks the
 * status, text and reason that readAutoconfigText hands back. In the table, Missing is expected
 * solely where nothing bears the name; the other obstacles must give Failed with a reason. The
 * empty path is checked separately at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/AutoconfigFile.h"
#include "support/OrvProcess.h"

using namespace orvtest;

TEST(AutoconfigFile, OnlyAMissingNameMayBeGeneratedAndNothingBlocks)
{
    struct Case
    {
        const char* name;
        std::function<void(const TempDir&, const std::string&)> make;
        AutoconfigRead result;
        // Text the reason must contain on failure. With "" the search succeeds at position 0, so
        // such a row asks just for a non-empty reason.
        const char* reasonHolds;
    };
    // A FIFO without a writer makes a plain blocking open for reading wait, so that row would
    // hang. A dangling link gives ENOENT when followed, just like a missing name, yet must be told
    // apart from it.
    const Case cases[] = {
        {"regular file", [](const TempDir&, const std::string& p) { writeFile(p, "a = 1\n"); },
         AutoconfigRead::Read, ""},
        {"missing", [](const TempDir&, const std::string&) {}, AutoconfigRead::Missing, ""},
        {"owner may not read (mode 0200)",
         [](const TempDir&, const std::string& p) {
             writeFile(p, "a = 1\n");
             ::chmod(p.c_str(), 0200);
         },
         AutoconfigRead::Failed, "may not read"},
        {"FIFO", [](const TempDir&, const std::string& p) { ::mkfifo(p.c_str(), 0600); }, AutoconfigRead::Failed,
         "not a regular file"},
        {"directory", [](const TempDir&, const std::string& p) { ::mkdir(p.c_str(), 0700); },
         AutoconfigRead::Failed, "directory"},
        {"link to a file",
         [](const TempDir& d, const std::string& p) {
             writeFile(d.file("real.cfg"), "a = 1\n");
             ASSERT_EQ(::symlink("real.cfg", p.c_str()), 0);
         },
         AutoconfigRead::Read, ""},
        {"link to nothing", [](const TempDir&, const std::string& p) { ASSERT_EQ(::symlink("gone.cfg", p.c_str()), 0); },
         AutoconfigRead::Failed, "symbolic link to nothing"},
        {"below a file", [](const TempDir& d, const std::string&) { writeFile(d.file("plain"), ""); },
         AutoconfigRead::Failed, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Here "plain" is a regular file used as a directory, so the lookup fails with ENOTDIR
        // rather than ENOENT.
        const std::string path =
            std::string(c.name) == "below a file" ? dir.file("plain/autoconfig.cfg") : dir.file("autoconfig.cfg");
        c.make(dir, path);
        // Filled beforehand so that a read which leaves old text in place on Missing or Failed is
        // caught.
        std::string text = "stale";
        std::string reason;
        EXPECT_EQ(readAutoconfigText(path, text, reason), c.result) << c.name;
        EXPECT_EQ(text, c.result == AutoconfigRead::Read ? "a = 1\n" : "") << c.name;
        if (c.result == AutoconfigRead::Failed) {
            EXPECT_FALSE(reason.empty()) << c.name;
            EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << c.name << ": " << reason;
        }
    }
    std::string text, reason;
    EXPECT_EQ(readAutoconfigText("", text, reason), AutoconfigRead::Failed);
    EXPECT_NE(reason.find("empty"), std::string::npos);
}
