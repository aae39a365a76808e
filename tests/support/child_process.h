// Runs a piece of code in a child process and collects its exit status and both output streams, for
// tests of functions that end the process or print.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

struct ChildResult {
  bool exited = false;   // ended through exit (not by a signal)
  bool timedOut = false; // ended by the parent: it had not finished in its time
  int exitCode = -1;     // its status when exited
  int signal = 0;        // the signal that killed it, when not exited
  std::string out;       // everything written on standard output
  std::string err;       // everything written on standard error
};

// How long a child is waited for by default: far longer than any test's child takes, far shorter than
// the test runner's own time limit.
constexpr double kChildSeconds = 600;

// Forks, runs `body` in the child with standard output and standard error sent to temporary files,
// and ends the child with status 0 when `body` returns. A child still running after kChildSeconds is
// killed (SIGKILL) and said to have timed out: a child that hangs fails its test instead of holding it.
ChildResult runInChild(const std::function<void()>& body);

// The same, with `meanwhile` run in the parent (given the child's process id) while the child runs,
// before it is waited for, `seconds` at most from its start: for tests that act on the child's input as
// it reads, and for longer children (whole runs of the program).
ChildResult runInChild(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile,
                       double seconds = kChildSeconds);

// Waits until the process `pid` sleeps in a read system call (as /proc/<pid>/syscall shows it): on a
// terminal or a pipe, once it has read all that was written and waits for more. With a `terminal`,
// until it sleeps so with that terminal's input queue empty: it has taken every byte the terminal
// holds, so the read it sleeps in is the one after them, not one still on its way to them. False when
// the process ends first, its system call or the queue cannot be seen, or `seconds` pass first (a
// reader that never gets there fails its test instead of holding it).
bool waitUntilReading(pid_t pid, double seconds, const std::string& terminal = "");

// Opens a pseudo-terminal whose other end holds `written`, to be read from the terminal named
// `terminal`: the descriptor of the controlling end (closed by the caller), or -1 when the system
// has no pseudo-terminal to give. What is written to the controlling end reaches the terminal's input
// queue later (the kernel moves it in a work queue): this returns once the queue holds all of it that
// a reader can take, every complete line (a line-by-line terminal holds back a line without its line
// break) or, `raw` (the terminal set to pass every byte as it comes, as cfmakeraw does), every byte.
// The terminal never becomes the controlling terminal of the caller.
int openTerminalHolding(const std::string& written, std::string& terminal, bool raw = false);

// Whole content of a file as bytes ("" when it cannot be read).
std::string readFileBytes(const std::string& path);

// Writes raw bytes to a file (for hand-made inputs in tests); returns false when it cannot.
bool writeFileBytes(const std::string& path, const std::string& bytes);

// A fresh empty directory under the system's temporary directory, named after `tag`.
std::string makeTempDir(const std::string& tag);
