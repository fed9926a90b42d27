// The session's settings as the world reads them: registered for the
// session's lifetime, and a net object's removal goes out only while a
// session hosts the server.
#include <gtest/gtest.h>

#include "app/ProcessRole.h"
#include "net/NetObject.h"
#include "net/OnceMessages.h"
#include "net/SessionSettings.h"
#include "net/session/Net.h"

TEST(SessionSettings, TheSessionsSettingsAreReadableForItsLifetimeOnly)
{
    EXPECT_EQ(getSessionSettings(), nullptr);
    EXPECT_FALSE(sessionExists());
    {
        CNet net;
        net.sv_visiblity_scale = 2.5f;
        net.sv_maxping = 120;
        net.sv_freezeban_time = 0;
        ASSERT_EQ(getSessionSettings(), static_cast<CSessionSettings*>(&net));
        EXPECT_TRUE(sessionExists());
        EXPECT_FLOAT_EQ(getSessionSettings()->sv_visiblity_scale, 2.5f);
        EXPECT_EQ(getSessionSettings()->sv_maxping, 120);
        EXPECT_EQ(getSessionSettings()->sv_freezeban_time, 0);
    }
    EXPECT_EQ(getSessionSettings(), nullptr);
    EXPECT_FALSE(sessionExists());
}

TEST(SessionSettings, DefaultsAreTheServersOwn)
{
    CNet net;
    EXPECT_FLOAT_EQ(net.sv_visiblity_scale, 1.25f);
    EXPECT_EQ(net.sv_maxping, 350);
    EXPECT_EQ(net.sv_maxping_warnings, 600);
    EXPECT_EQ(net.sv_pingkick_time, 1);
    EXPECT_EQ(net.sv_freezeban_time, 30);
}

TEST(SessionSettings, ARemovalIsSentOnlyWhileASessionHostsTheServer)
{
    queuedOnceMessages().clear();
    processRole().hostsServer = true; // a server role without a session
    {
        CNetObject object;
        object.Remove();
        EXPECT_TRUE(queuedOnceMessages().empty());
        EXPECT_TRUE(object.isRemoved());
    }
    processRole().hostsServer = false;
    {
        CNet net; // a session that hosts nothing
        CNetObject object;
        object.Remove();
        EXPECT_TRUE(queuedOnceMessages().empty());
    }
    {
        CNet net;
        ASSERT_TRUE(net.CreateServer());
        CNetObject object;
        object.Remove();
        ASSERT_EQ(queuedOnceMessages().size(), 1u);
        EXPECT_EQ(queuedOnceMessages()[0].type, 54);
    }
    queuedOnceMessages().clear();
    EXPECT_FALSE(processRole().hostsServer);
}
