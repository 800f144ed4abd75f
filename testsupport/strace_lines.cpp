// SPDX-License-Identifier: MIT
#include "testsupport/strace_lines.h"

#include <list>
#include <map>
#include <sstream>
#include <string_view>

namespace testsupport {

// Rebuilds whole calls by keeping the output lines in a list and remembering, for each pid, where
// the first half of its split call stands. The second half is appended there; other lines pass
// through in order.
std::string join_strace_lines(const std::string& trace) {
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  constexpr std::string_view kResumed = " resumed>";
  std::list<std::string> joined;
  // The first half of each process's split call, by its pid (the line's first word).
  std::map<std::string, std::list<std::string>::iterator> waiting;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    if (line.size() >= kUnfinished.size() &&
        line.compare(line.size() - kUnfinished.size(), kUnfinished.size(), kUnfinished) == 0) {
      // For example, "12 read(3, <unfinished ...>" is kept as "12 read(3," and a later "12 <...
      // read resumed>0) = 0" makes it "12 read(3,0) = 0".
      line.resize(line.size() - kUnfinished.size());
      // List iterators stay valid while more lines are added, so the map can hold them.
      waiting[pid] = joined.insert(joined.end(), line);
      continue;
    }
    const std::size_t resumed_at = line.find("<... ");
    const std::size_t rest = line.find(kResumed, resumed_at);
    const auto first_half = waiting.find(pid);
    // A second half without a remembered first half stays a line of its own.
    if (resumed_at != std::string::npos && rest != std::string::npos &&
        first_half != waiting.end()) {
      *first_half->second += line.substr(rest + kResumed.size());
      waiting.erase(first_half);
      continue;
    }
    joined.push_back(line);
  }
  std::string text;
  for (const std::string& line : joined) text += line + "\n";
  return text;
}

}  // namespace testsupport
