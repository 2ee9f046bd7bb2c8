#pragma once

namespace vek::test {

/// Whether this process runs more than one test. What the driver sets up once a process (its settings, its adapter,
/// its kernel interface) is then that of the first test to set it up; a test that needs other choices runs in a process
/// of its own. A process that runs a single test, as ctest runs them, keeps it.
bool SharesItsProcess();

/// Runs the current test alone in a new process of this program, and gives the current test that run's result: a skip
/// where it passed, a fatal failure where it did not. Called from a fixture's set-up, it leaves the test's body out.
void RunInOwnProcess();

}  // namespace vek::test
