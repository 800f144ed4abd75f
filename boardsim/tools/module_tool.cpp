// SPDX-License-Identifier: MIT
// The insmod and rmmod of the simulated board: they record each request, keep the list of
// loaded modules and refuse what the real tools refuse, in their words, without ever
// touching the kernel. Which tool runs depends on the name it was started as.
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
  int status = 0;
  for (const std::string& name : names) {
    bool found = false;
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
      if (module_name(*it) == name) {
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
  return tool == "insmod" ? insmod(args) : rmmod(args);
}
