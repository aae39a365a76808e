#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

std::string tempFile(const char* tag) {
  std::string name = std::string("/tmp/vrm_child_") + tag + "_XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd >= 0) close(fd);
  return buf.data();
}

// Waits for the child `pid` until `deadline`, then kills it (timedOut); false when it cannot be waited for.
bool waitForChild(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline, bool& timedOut) {
  long pauseNs = 20000;  // looks often at first (most children end within milliseconds), then less
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      kill(pid, SIGKILL);
      return waitpid(pid, &status, 0) == pid;
    }
    const timespec pause = {0, pauseNs};
    nanosleep(&pause, nullptr);
    pauseNs = std::min(2 * pauseNs, 10000000L);
  }
}

}  // namespace

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

std::string makeTempDir(const std::string& tag) {
  std::string name = "/tmp/vrm_" + tag + "_XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "/tmp";
  return buf.data();
}

ChildResult runInChild(const std::function<void()>& body) { return runInChild(body, [](pid_t) {}); }

ChildResult runInChild(const std::function<void()>& body, const std::function<void(pid_t)>& meanwhile,
                       double seconds) {
  const std::string outName = tempFile("out"), errName = tempFile("err");
  std::fflush(nullptr);
  ChildResult r;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(outName.c_str(), "w", stdout) || !std::freopen(errName.c_str(), "w", stderr)) _exit(99);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  if (pid > 0) meanwhile(pid);
  int status = 0;
  if (pid > 0 && waitForChild(pid, status, deadline, r.timedOut)) {
    r.exited = WIFEXITED(status);
    r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  r.out = readFileBytes(outName);
  r.err = readFileBytes(errName);
  if (r.timedOut) {
    char said[80];
    std::snprintf(said, sizeof said, "[killed by the test: still running after %g s]\n", seconds);
    r.err += said;
  }
  std::remove(outName.c_str());
  std::remove(errName.c_str());
  return r;
}

namespace {

// How long the tests wait for a terminal's queue or a reader: far longer than either takes.
constexpr double kTerminalSeconds = 60;

std::chrono::steady_clock::time_point after(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The bytes that the input queue of the terminal `terminal` holds for a reader, -1 when it cannot be
// looked at. The terminal is opened for the look only: without waiting, never as a controlling one.
int terminalQueued(const std::string& terminal) {
  const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int queued = -1;
  if (fd >= 0 && ioctl(fd, TIOCINQ, &queued) != 0) queued = -1;
  if (fd >= 0) close(fd);
  return queued;
}

void pause1ms() {
  const timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int openTerminalHolding(const std::string& written, std::string& terminal, bool raw) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return -1;
  }
  terminal = ptsname(master);
  termios mode;
  if (raw) {
    const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const bool set = fd >= 0 && tcgetattr(fd, &mode) == 0 && (cfmakeraw(&mode), tcsetattr(fd, TCSANOW, &mode) == 0);
    if (fd >= 0) close(fd);
    if (!set) {
      close(master);
      return -1;
    }
  }
  if (write(master, written.data(), written.size()) != (ssize_t)written.size()) {
    close(master);
    return -1;
  }
  const size_t lineEnd = written.rfind('\n');
  const int readable = (int)(raw ? written.size() : lineEnd == std::string::npos ? 0 : lineEnd + 1);
  for (const auto deadline = after(kTerminalSeconds);
       terminalQueued(terminal) != readable && std::chrono::steady_clock::now() < deadline;)
    pause1ms();
  return master;
}

bool waitUntilReading(pid_t pid, double seconds, const std::string& terminal) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto deadline = after(seconds); std::chrono::steady_clock::now() < deadline; pause1ms()) {
    // The state follows the command name, which ends at the last ')'; an ended child stays a zombie
    // until it is waited for.
    const std::string stat = readFileBytes(proc + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z') return false;
    // "<number> <arguments>..." while it sleeps in a system call, "running" while it runs.
    // The queue is looked at first: once it is empty it stays so, and a read the process sleeps in
    // after that has nothing left to take.
    const int queued = terminal.empty() ? 0 : terminalQueued(terminal);
    if (queued < 0) return false;
    const std::string call = readFileBytes(proc + "/syscall");
    if (call.empty()) return false;
    if (queued == 0 && call[0] != 'r' && std::strtol(call.c_str(), nullptr, 10) == SYS_read) return true;
  }
  return false;
}
