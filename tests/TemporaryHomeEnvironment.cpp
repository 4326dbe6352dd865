// Every test of this program runs with HOME in a temporary folder: a processor reads the per-user
// settings file and applies the saved defaults at construction, and a developer's own defaults must not
// change what a test sees.

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TemporaryHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { home = std::make_unique<gvtest::TemporaryHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<gvtest::TemporaryHome> home;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new TemporaryHomeEnvironment);
} // namespace
