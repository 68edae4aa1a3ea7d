// A test fixture that starts the local web service for each test (with the options `arguments` gives) and is
// skipped when the service has not been built.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/local_service_process.h"

namespace wstest {

using namespace hearthcore;

class WithLocalService : public ::testing::Test {
protected:
    virtual std::vector<std::string> arguments() const { return {}; }
    void SetUp() override {
        if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
        service_ = std::make_unique<testsupport::LocalServiceProcess>(arguments());
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
    }
    const ServiceSettings &settings() const { return *service_->settings(); }

    std::unique_ptr<testsupport::LocalServiceProcess> service_;
};

}  // namespace wstest
