#pragma once
// The fixture of tests that each run on an X server of their own: the test starts a private server
// (XServer) with the options it needs, named in DISPLAY for the stand-ins that open the default display,
// and gets a connection of its own to it. Both go when the test ends, the connection first.
//
//   TEST_F(Suite, Case)
//   {
//       ASSERT_NO_FATAL_FAILURE(startServer({.windowManager = true}));
//       platform::XConnection& x = connection();
//       ...
//   }
#include "XConnection.h"
#include "XServer.h"

#include <gtest/gtest.h>
#include <optional>

class XServerTest : public ::testing::Test {
protected:
    // Starts the server, points DISPLAY at it and connects to it; a failure ends the test when the call
    // is wrapped in ASSERT_NO_FATAL_FAILURE.
    void startServer(XServer::Options options = {})
    {
        m_server.emplace(options);
        ASSERT_TRUE(m_server->isRunning()) << m_server->errorText().toStdString();
        m_server->exportDisplay();
        m_connection.emplace(m_server->display().toLocal8Bit());
        ASSERT_TRUE(m_connection->isConnected());
    }

    XServer& server() { return *m_server; }
    platform::XConnection& connection() { return *m_connection; }

private:
    std::optional<XServer> m_server;
    std::optional<platform::XConnection> m_connection; // declared after the server: closed before it stops
};
