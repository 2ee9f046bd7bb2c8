#pragma once

#include <string>
#include <vector>

namespace vek::test {

/// Whether this process runs more than one test, or one test more than once. What the driver sets up once a process
/// (its settings, its adapter, its kernel interface) is then that of the first test to set it up; a test that needs
/// other choices runs in a process of its own. A process that runs a single test, as ctest runs them, keeps it.
bool SharesItsProcess();

/// Runs the current test alone in a new process of this program, and gives the current test that run's result: a skip
/// where it passed, a fatal failure where it did not. Called from a fixture's set-up, it leaves the test's body out.
void RunInOwnProcess();

/// Runs the tests that `filter` names as --gtest_filter takes it, disabled ones too, in a new process of this program
/// whose environment is this one's with `variables` ("NAME=value") set over it. Gives how that process ended, as
/// waitpid tells it; -1 where it could not be started or was lost.
int RunTestsInChildProcess(const std::string& filter, const std::vector<std::string>& variables = {});

}  // namespace vek::test
