// The fixture of the content server's tests: the server on a free loopback port over the generated sample
// catalogue, and a plain HTTP client of it that opens a new connection for each request.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "tools/content-server/ContentServer.h"

namespace tunavo::content {

class RunningServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = ContentServer::start({TUNAVO_SAMPLE_CATALOGUE_DIR});
        ASSERT_TRUE(started) << started.error().toString();
        server = std::move(*started);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_keep_alive(false);
    }

    std::unique_ptr<ContentServer> server;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace tunavo::content
