// The waits of the tests end in their time: a child that never ends is killed when its time is up, and
// a wait for a reader that never reads gives up. Each check runs in a child whose alarm ends it, so
// that a wait that does not end fails the check instead of holding the test.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

// A process that sleeps (not in read) until its alarm ends it.
pid_t startSleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    for (;;) pause();
  }
  return pid;
}

TEST(ChildProcess, WaitsEndInTheirTime) {
  const struct {
    const char* wait;
    bool (*endsInTime)();  // run in a child given 10 s
  } cases[] = {
      {"runInChild", [] {
         const ChildResult r = runInChild([] { alarm(30), pause(); }, [](pid_t) {}, 0.3);
         return r.timedOut && !r.exited && r.err == "[killed by the test: still running after 0.3 s]\n";
       }},
      {"waitUntilReading", [] {
         const pid_t sleeper = startSleeper();
         const bool reading = waitUntilReading(sleeper, 0.3);
         kill(sleeper, SIGKILL);
         return sleeper > 0 && !reading;
       }}};
  for (const auto& c : cases) {
    const ChildResult r = runInChild([&] { alarm(10), _exit(c.endsInTime() ? 0 : 1); });
    EXPECT_TRUE(r.exited && r.exitCode == 0) << c.wait << (r.exited ? " did not end as it should" : " did not end");
  }
}

}  // namespace
