// kestrava-phone: the companion-phone stand-in as its own process, listening on the phone link.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/phone_link/socket_phone_peer.h"
#include "sim/stand_ins/operator_console.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/phone_options.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "sim/stand_ins/watch_texts.h"

namespace {

using kestrava::sim::PhoneStandIn;

// OperatorConsole runs the operator's commands typed on standard input, on its own thread, until
// the input ends or the console is stopped.
class OperatorConsole {
 public:
  OperatorConsole(PhoneStandIn& phone, std::function<bool()> watchConnected)
      : phone_(phone), watchConnected_(std::move(watchConnected)) {
    if (pipe(stopPipe_) != 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~OperatorConsole() {
    if (thread_.joinable()) {
      const char stop = 's';
      (void)!write(stopPipe_[1], &stop, 1);
      thread_.join();
    }
    for (int fd : stopPipe_) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  void run() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EIO || errno == EINTR)) {
        // A background job reading its terminal: wait until it is in the foreground again.
        pollfd stop = {stopPipe_[0], POLLIN, 0};
        if (poll(&stop, 1, 1000) > 0) return;
        continue;
      }
      if (n <= 0) return;  // the input ended (or is not readable): no console
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto newline = pending.find('\n'); newline != std::string::npos;
           newline = pending.find('\n')) {
        const std::string answer = kestrava::sim::runOperatorCommand(
            phone_, std::string_view(pending).substr(0, newline), watchConnected_);
        pending.erase(0, newline + 1);
        if (!answer.empty()) std::cout << answer << std::endl;
      }
    }
  }

  PhoneStandIn& phone_;
  const std::function<bool()> watchConnected_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "kestrava-phone";
  const auto parsed =
      kestrava::sim::parsePhoneOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << program << ": " << parsed.message() << "\n\n"
              << kestrava::sim::phoneUsage(program);
    return 2;
  }
  if (parsed->help) {
    std::cout << kestrava::sim::phoneUsage(program);
    return 0;
  }

  auto data = kestrava::sim::loadPhoneDataSet(parsed->dataPath);
  if (!data.ok()) {
    std::cerr << program << ": refusing the data set: " << data.message() << "\n";
    return 1;
  }

  // SIGINT and SIGTERM are taken by sigwait below, so every thread started from here blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Started in the background of a shell, reading the terminal must not stop the whole phone.
  signal(SIGTTIN, SIG_IGN);

  // Everything slow happens before listening, so the stand-in is attached right after.
  auto texts = kestrava::sim::makePlatformWatchTexts();
  kestrava::phone_link::SocketPeerOptions options;
  options.socketPath = parsed->socketPath;
  // The stand-in answers from its data at once, or posts a delayed answer: it never waits.
  options.answerOnIoThread = true;
  auto peer = kestrava::phone_link::SocketPhonePeer::listen(options);
  if (!peer.ok()) {
    std::cerr << program << ": cannot listen: " << peer.message() << "\n";
    return 1;
  }

  const std::size_t segments = data->segments.size();
  PhoneStandIn phone(*peer.value(), std::move(data).value(), std::move(texts));
  if (parsed->conditions) phone.setLinkConditions(*parsed->conditions);
  std::cout << program << ": listening on " << peer.value()->socketPath() << " with " << segments
            << " segments from " << parsed->dataPath << "; link "
            << kestrava::sim::describe(phone.linkConditions()) << std::endl;
  {
    OperatorConsole console(phone,
                            [link = peer.value().get()] { return link->isWatchConnected(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << program << ": stopping on " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
              << std::endl;
  }
  return 0;
}
