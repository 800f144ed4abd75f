// SPDX-License-Identifier: MIT
// The BLE radio module on the master side of /dev/ttyS1: logs every chunk it receives and
// answers each "AT+BLEMAC?" line, once its line feed has arrived, as its options say.
#pragma once

#include <string>
#include <thread>

#include "boardsim/server/options.h"

namespace boardsim {

class BleModule {
 public:
  BleModule(int master_fd, std::string log_path, BleReplyOptions reply);
  ~BleModule();
  BleModule(const BleModule&) = delete;
  BleModule& operator=(const BleModule&) = delete;

  bool start(std::string& error);
  void stop();

  // The answer to one request line (empty: no answer).
  static std::string reply_to(const BleReplyOptions& reply, const std::string& request_line);

 private:
  void run();
  void answer(const std::string& reply);
  void write_all(const char* data, std::size_t size);
  // Waits up to `milliseconds`; true as soon as stop() asks the module to end.
  bool stop_requested_within(int milliseconds);

  int master_fd_;
  std::string log_path_;
  BleReplyOptions reply_;
  int log_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace boardsim
