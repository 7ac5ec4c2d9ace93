// Temporary working directories for tests: files in, the program run there, files out.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system temp dir, removed at the end (unless QV_KEEP_WORKDIR is set).
class WorkDir {
 public:
  WorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv_test_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
  }
  ~WorkDir() {
    if (!std::getenv("QV_KEEP_WORKDIR")) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << text;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  std::string get(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> out;
    std::istringstream s(get(name));
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
  }
  // Run a program in this directory; standard output and error go to the files
  // ".stdout" and ".stderr" here. Returns the exit status.
  int run(const std::string& exe) const {
    std::string cmd = "cd '" + dir_.string() + "' && '" + exe + "' < /dev/null > .stdout 2> .stderr";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::filesystem::path dir_;
};

// A file's text with the run's time stamps masked: dates (11 characters, or the first 9 of
// them) and times of day replaced by fixed marks.
inline std::string masked(const std::string& text) {
  static const std::regex date(R"(\d\d-[A-Z][a-z][a-z]-\d\d(\d\d)?)");
  static const std::regex clock(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(text, date, "DATE"), clock, "TIME");
}

// Change into a directory for the life of the object (in-process tests of file routines).
class InDir {
 public:
  explicit InDir(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InDir() { std::filesystem::current_path(old_); }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
