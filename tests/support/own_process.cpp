#include "support/own_process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace vek::test {

bool SharesItsProcess() {
  return testing::UnitTest::GetInstance()->test_to_run_count() > 1 || GTEST_FLAG_GET(repeat) != 1;
}

int RunTestsInChildProcess(const std::string& filter, const std::vector<std::string>& variables) {
  std::string filterArgument = "--gtest_filter=" + filter;
  std::string brief = "--gtest_brief=1", disabled = "--gtest_also_run_disabled_tests";
  char* arguments[] = {program_invocation_name, filterArgument.data(), brief.data(), disabled.data(), nullptr};
  // The given variables go first, and the process's own of the same names are left out. So are the shard
  // variables of a sharded run: the child runs just the tests it is named, which its shard might not hold.
  std::vector<char*> environment;
  for (const std::string& variable : variables) environment.push_back(const_cast<char*>(variable.c_str()));
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name(*entry, std::string_view(*entry).find('='));
    bool replaced = name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_INDEX";
    for (const std::string& variable : variables)
      replaced |= variable.starts_with(name) && variable[name.size()] == '=';
    if (!replaced) environment.push_back(*entry);
  }
  environment.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) != 0) return -1;
  int status = -1;
  return waitpid(child, &status, 0) == child ? status : -1;
}

void RunInOwnProcess() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  // Once there, so that it neither repeats nor hands itself on again.
  const int status =
      RunTestsInChildProcess(std::string(test.test_suite_name()) + '.' + test.name(), {"GTEST_REPEAT=1"});
  if (status == -1) GTEST_FAIL() << "could not run the test in a process of its own";
  if (WIFSIGNALED(status)) GTEST_FAIL() << "the test's own process ended by signal " << WTERMSIG(status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_FAIL() << "the test failed in a process of its own (above)";
  GTEST_SKIP() << "passed in a process of its own";
}

}  // namespace vek::test
