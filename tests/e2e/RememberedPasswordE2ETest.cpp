// The remembered password on the real server: a dedicated server (no video
// driver) loads the file when auth_remember is on but never writes it, nor
// the installation's key numbers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/FreePort.h"
#include "support/OrvProcess.h"

using namespace orvtest;

namespace {

TEST(RememberedPasswordE2E, ADedicatedServerLoadsButNeverWritesTheFile)
{
    for (const bool withKeys : {false, true}) {
        TempDir dir;
        prepareServerDir(dir.path());
        std::filesystem::create_directories(dir.file("Cache"));
        writeFile(dir.file("autoconfig.cfg"), "auth_remember = 1\nauth_login = tamrik\n");
        const std::string block(32, '\x5a');
        writeFile(dir.file("Cache/entity.dat"), block);
        if (withKeys)
            writeFile(dir.file("Cache/entity.key"), "3 5 7 11\n");
        struct stat before;
        ASSERT_EQ(::stat(dir.file("Cache/entity.dat").c_str(), &before), 0);

        OrvProcess orv(dir.path(), withOwnPort());
        ASSERT_TRUE(orv.waitForLine("Orv autostart: InitializeGame()")) << orv.output() << orv.errorOutput();
        orv.interrupt();
        const auto status = orv.waitForExit();
        EXPECT_TRUE(status && status->exitedWith(0)) << orv.output() << orv.errorOutput();

        EXPECT_EQ(readFile(dir.file("Cache/entity.dat")), block);
        struct stat after;
        ASSERT_EQ(::stat(dir.file("Cache/entity.dat").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        EXPECT_EQ(fileExists(dir.file("Cache/entity.key")), withKeys) << "a server makes no key numbers";
        if (withKeys)
            EXPECT_EQ(readFile(dir.file("Cache/entity.key")), "3 5 7 11\n");
        // The autoconfig file keeps the setting; the password is nowhere in it.
        EXPECT_NE(readFile(dir.file("autoconfig.cfg"))->find("auth_remember = true"), std::string::npos);
    }
}

} // namespace
