#include "support/own_process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vek::test {

bool SharesItsProcess() { return testing::UnitTest::GetInstance()->test_to_run_count() > 1; }

void RunInOwnProcess() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + '.' + test.name();
  std::string brief = "--gtest_brief=1", disabled = "--gtest_also_run_disabled_tests";
  char* arguments[] = {program_invocation_name, filter.data(), brief.data(), disabled.data(), nullptr};
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0)
    GTEST_FAIL() << "could not start a process for the test";
  int status = -1;
  if (waitpid(child, &status, 0) != child) GTEST_FAIL() << "lost the test's own process";
  if (WIFSIGNALED(status)) GTEST_FAIL() << "the test's own process ended by signal " << WTERMSIG(status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_FAIL() << "the test failed in a process of its own (above)";
  GTEST_SKIP() << "passed in a process of its own";
}

}  // namespace vek::test
