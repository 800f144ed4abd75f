// SPDX-License-Identifier: MIT
// The BLE radio module on the master side of /dev/ttyS1: answers each "AT+BLEMAC?" line, once
// its line feed has arrived, as its options say, and logs every chunk it sends and, once it
// has handled it (its answer sent), every chunk it receives; the change stream gets each chunk
// as it comes and goes.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "boardsim/server/board_namespace.h"
#include "boardsim/server/change_log.h"
#include "boardsim/server/options.h"

namespace boardsim {

class BleModule {
 public:
  // `line` holds the two sides of /dev/ttyS1 and outlives the module; without a slave side
  // (-1) the master is any other line, such as a socket, which a reset leaves as it is.
  BleModule(BoardDevices& line, std::string received_log, std::string sent_log,
            BleReplyOptions reply, ChangeLog& changes);
  ~BleModule();
  BleModule(const BleModule&) = delete;
  BleModule& operator=(const BleModule&) = delete;

  bool start(std::string& error);
  void stop();
  // Returns the module and the line to their state at boot: a half-received request and an
  // answer still being sent are dropped, bytes in flight either way discarded, the line's
  // settings restored and a line the module hung up replaced by a new one. Waits until done;
  // false (with `error` set) when the line cannot be restored.
  bool reset(std::string& error);

  // The answer to one request line (empty: no answer).
  static std::string reply_to(const BleReplyOptions& reply, const std::string& request_line);

 private:
  void run();
  void answer(const std::string& reply);
  void write_all(const char* data, std::size_t size);
  // Waits up to `milliseconds`; true as soon as stop() or reset() wakes the module.
  bool woken_within(int milliseconds);
  std::string restore_line();
  void log(int fd, std::string_view bytes);

  BoardDevices& line_;
  ChangeLog& changes_;
  std::string received_log_;
  std::string sent_log_;
  BleReplyOptions reply_;
  termios boot_settings_{};
  int received_fd_ = -1;
  int sent_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread thread_;

  std::mutex reset_lock_;
  std::condition_variable reset_done_;
  unsigned resets_ = 0;  // guarded by reset_lock_
  std::string reset_error_;
};

}  // namespace boardsim
