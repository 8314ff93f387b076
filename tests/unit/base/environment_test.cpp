/*
 * Tests the two ways of setting a variable for this process. prefer_environment sets a value only
 * where the user has none, and keeps that value from the programs this process starts.
 * override_environment sets it here even over the user's value, but passes the user's earlier
 * value, or its absence, on to those programs. environment_for_children gives a null-terminated
 * array of NAME=value entries.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/environment.hpp"
#include "support/env_var.hpp"

namespace kv {
namespace {

using kvtest::EnvVar;

// The children's environment as "NAME=value" texts.
std::vector<std::string> children_environment() {
  // Copies the entries that come before the null terminator, which the array must end with.
  std::vector<std::string> out;
  const auto env = environment_for_children();
  EXPECT_FALSE(env.empty());
  EXPECT_EQ(env.back(), nullptr);
  for (char* entry : env)
    if (entry) out.emplace_back(entry);
  return out;
}

bool holds(const std::vector<std::string>& env, const std::string& entry) {
  for (const auto& e : env)
    if (e == entry) return true;
  return false;
}

// Matches "NAME=", so a longer name that shares the prefix is not counted.
bool names(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.starts_with(name + "=")) return true;
  return false;
}

TEST(Environment, PreferredVariablesReachThisProcessButNotTheProgramsItStarts) {
  EnvVar unset("KVX_TEST_PREFERRED", nullptr);
  EnvVar chosen("KVX_TEST_CHOSEN", "user");
  EnvVar other("KVX_TEST_OTHER", "kept");
  // A prefix of a preferred name is another variable.
  EnvVar prefix("KVX_TEST_PREFERRED_NOT", "kept too");

  prefer_environment("KVX_TEST_PREFERRED", "1");
  prefer_environment("KVX_TEST_CHOSEN", "1");
  ASSERT_NE(std::getenv("KVX_TEST_PREFERRED"), nullptr);
  EXPECT_STREQ(std::getenv("KVX_TEST_PREFERRED"), "1");
  EXPECT_STREQ(std::getenv("KVX_TEST_CHOSEN"), "user") << "the user's own value wins";

  const auto env = children_environment();
  // A variable set only by preference is left out of the children's environment entirely.
  EXPECT_FALSE(names(env, "KVX_TEST_PREFERRED"));
  EXPECT_TRUE(holds(env, "KVX_TEST_CHOSEN=user")) << "a value the user set is passed on";
  EXPECT_TRUE(holds(env, "KVX_TEST_OTHER=kept"));
  EXPECT_TRUE(holds(env, "KVX_TEST_PREFERRED_NOT=kept too"));
}

TEST(Environment, OverriddenVariablesHoldHereAndReachTheProgramsItStartsAsTheyWere) {
  EnvVar user("KVX_TEST_OVERRIDDEN", "4");
  EnvVar absent("KVX_TEST_OVERRIDDEN_ABSENT", nullptr);

  override_environment("KVX_TEST_OVERRIDDEN", "1");
  override_environment("KVX_TEST_OVERRIDDEN_ABSENT", "1");
  EXPECT_STREQ(std::getenv("KVX_TEST_OVERRIDDEN"), "1") << "this process reads its own value";
  EXPECT_STREQ(std::getenv("KVX_TEST_OVERRIDDEN_ABSENT"), "1");

  const auto env = children_environment();
  // The children get the value from before the override, not the one this process now reads.
  EXPECT_TRUE(holds(env, "KVX_TEST_OVERRIDDEN=4")) << "the user's value is passed on";
  EXPECT_FALSE(holds(env, "KVX_TEST_OVERRIDDEN=1"));
  // The override is dropped for the children and not replaced, so the name is missing altogether.
  EXPECT_FALSE(names(env, "KVX_TEST_OVERRIDDEN_ABSENT")) << "a variable the user had not set stays unset";
}

}  // namespace
}  // namespace kv
