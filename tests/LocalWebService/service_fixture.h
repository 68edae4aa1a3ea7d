// The local web service's test fixture: a service started on a free loopback port in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LocalWebService/LocalService.h"
#include "LocalWebService/SqliteStore.h"
#include "tests/support/local_service_client.h"
#include "tests/support/test_pki.h"

namespace lwstest {

class ServiceTest : public ::testing::Test {
protected:
    static localservice::ServiceOptions options_in(const std::string &dir) {
        localservice::ServiceOptions o;
        o.data_dir = dir + "/data";
        o.threads = 4;
        o.favicon_dir = std::string(QL_SOURCE_DIR) + "/LocalWebService/favicons";
        return o;
    }

    void SetUp() override { options = options_in(folder.path()); }

    void start() {
        service = std::make_unique<localservice::LocalService>(options);
        service->start();
    }
    void restart() {
        service.reset();
        start();
    }
    std::unique_ptr<ServiceClient> client() {
        return std::make_unique<ServiceClient>(service->port(), service->certificates().ca_file);
    }
    // A client signed up and logged in.
    std::unique_ptr<ServiceClient> account(const std::string &email, const std::string &password = "correct horse") {
        auto c = client();
        EXPECT_EQ(c->sign_up(email, password), 201);
        EXPECT_EQ(c->login(email, password), 200);
        return c;
    }

    // What the service kept of one kind, read from its database after it stopped.
    std::vector<std::string> records(const std::string &kind) {
        service->stop();
        std::vector<std::string> out;
        localservice::SqliteStore store(options.data_dir + "/service.sqlite");
        store.transact([&](localservice::StoreTransaction &tx) { out = tx.records(kind); });
        return out;
    }

    testsupport::TempDir folder;
    localservice::ServiceOptions options;
    std::unique_ptr<localservice::LocalService> service;
};

}  // namespace lwstest
