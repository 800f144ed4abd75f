// SPDX-License-Identifier: MIT
// The insmod and rmmod of the simulated board: they record each request, keep the list of
// loaded modules and refuse what the real tools refuse, in their words, without ever
// touching the kernel. Which tool runs depends on the name it was started as. Each request,
// with its status, and each module it loads or unloads goes to the board's change stream.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/protocol/change_stream.h"
#include "boardsim/protocol/module_sysfs.h"
#include "boardsim/protocol/state_files.h"

namespace {

namespace state = boardsim::state;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool append(const char* path, const std::string& data) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}

// The kernel's name of a module: the file's base name without ".ko", dashes as underscores.
std::string module_name(const std::string& path_or_name) {
  std::string name = path_or_name.substr(path_or_name.rfind('/') + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0) name.resize(name.size() - 3);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// The stream is appended to under the module lock, so its module lines follow the list.
class Changes {
 public:
  explicit Changes(std::string tool)
      : tool_(std::move(tool)),
        fd_(::open(state::kChangeStream, O_WRONLY | O_APPEND | O_CLOEXEC)),
        origin_(state::read_clock_origin()) {}
  ~Changes() {
    if (fd_ >= 0) ::close(fd_);
  }
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  void record(std::string_view kind, const std::vector<state::ChangeField>& fields) {
    if (fd_ < 0 || !state::append_change(fd_, origin_, kind, fields))
      std::fprintf(stderr, "%s: %s: %s\n", tool_.c_str(), state::kChangeStream,
                   std::strerror(errno));
  }

 private:
  std::string tool_;
  int fd_;
  std::uint64_t origin_;
};

Changes* changes = nullptr;

void record_module(const std::string& file, bool loaded) {
  changes->record("module", {{"name", module_name(file)}, {"loaded", loaded ? "1" : "0"}});
}

std::vector<std::string> loaded_modules() {
  std::vector<std::string> files;
  for (const auto& record : state::decode_records(read_file(state::kLoadedModules)))
    if (!record.empty()) files.push_back(record[0]);
  return files;
}

// Replaced whole through a rename, so readers without the lock never see half a list; then
// shown where the kernel shows its modules.
bool store_loaded_modules(const std::vector<std::string>& files) {
  std::string content;
  std::vector<std::string> names;
  for (const std::string& file : files) {
    content += state::encode_record({file});
    names.push_back(module_name(file));
  }
  const std::string temporary = std::string(state::kLoadedModules) + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) return false;
  }
  return ::rename(temporary.c_str(), state::kLoadedModules) == 0 &&
         state::show_loaded_modules(names);
}

int insmod(const std::vector<std::string>& args) {
  std::string file;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] == '-') continue;  // -f, -s and the like change nothing here
    file = arg;
    break;
  }
  if (file.empty()) {
    std::fprintf(stderr, "insmod: ERROR: missing filename.\n");
    return 1;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "insmod: ERROR: could not load module %s: %s\n", file.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::vector<std::string> loaded = loaded_modules();
  for (const std::string& other : loaded) {
    if (module_name(other) == module_name(file)) {
      std::fprintf(stderr, "insmod: ERROR: could not insert module %s: %s\n", file.c_str(),
                   std::strerror(EEXIST));
      return 1;
    }
  }
  loaded.push_back(file);
  if (!store_loaded_modules(loaded)) {
    std::fprintf(stderr, "insmod: ERROR: cannot record the loaded module\n");
    return 1;
  }
  record_module(file, true);
  return 0;
}

int rmmod(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  for (const std::string& arg : args)
    if (!arg.empty() && arg[0] != '-') names.push_back(module_name(arg));
  if (names.empty()) {
    std::fprintf(stderr, "rmmod: ERROR: missing module name.\n");
    return 1;
  }
  std::vector<std::string> loaded = loaded_modules();
  std::vector<std::string> removed;
  int status = 0;
  for (const std::string& name : names) {
    bool found = false;
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
      if (module_name(*it) == name) {
        removed.push_back(*it);
        loaded.erase(it);
        found = true;
        break;
      }
    }
    if (!found) {
      std::fprintf(stderr, "rmmod: ERROR: Module %s is not currently loaded\n", name.c_str());
      status = 1;
    }
  }
  if (!store_loaded_modules(loaded)) {
    std::fprintf(stderr, "rmmod: ERROR: cannot record the unloaded module\n");
    return 1;
  }
  for (const std::string& file : removed) record_module(file, false);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = module_name(argv[0]);
  if (tool != "insmod" && tool != "rmmod") {
    std::fprintf(stderr, "boardsim-modtool: start it as insmod or rmmod\n");
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);

  // One tool at a time: the request log and the module list change together.
  const int lock = ::open(state::kModulesLock, O_RDWR | O_CLOEXEC);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    std::fprintf(stderr, "%s: ERROR: not on the simulated board (%s)\n", tool.c_str(),
                 state::kModulesLock);
    return 1;
  }
  std::string request = tool;
  for (const std::string& arg : args) request += " " + arg;
  if (!append(state::kModuleRequests, state::encode_record({request})))
    std::fprintf(stderr, "%s: cannot log the request\n", tool.c_str());
  Changes stream(tool);
  changes = &stream;
  const int status = tool == "insmod" ? insmod(args) : rmmod(args);
  stream.record("module-request", {{"command", request}, {"status", std::to_string(status)}});
  return status;
}
