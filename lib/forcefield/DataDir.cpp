/*
 * Finds the directory of the potential tables and builds table paths under it. locate takes the
 * first source that applies: a command-line option, the QUILLON_DATA variable, ./data, or a path
 * derived from the running executable. It calls fatal for a named directory that does not exist,
 * or when nothing is found. file and listed then join names onto the chosen path.
 */
#include "forcefield/DataDir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/Error.hpp"

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// share/quillon/data of an installation whose bin/ holds this program.
std::string installedDataDir() {
  std::vector<char> exe(4096);
  // readlink writes no terminator, so one byte is kept spare and n serves as the length.
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  // A failed readlink gives an empty string, which locate treats as not found.
  if (n <= 0) return "";
  std::string path(exe.data(), (size_t)n);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // For example, /opt/q/bin/quillon gives /opt/q/bin/../share/quillon/data.
  return path.substr(0, slash) + "/../share/quillon/data";
}

}  // namespace

DataDir::DataDir(std::string path) : path_(std::move(path)) {}

DataDir DataDir::locate(const char* option) {
  if (option) {
    if (!isDirectory(option)) fatal("data directory %s (given with --data) is not a directory\n", option);
    return DataDir(option);
  }
  const char* variable = getenv("QUILLON_DATA");
  // An empty variable counts as unset and falls through to ./data.
  if (variable && variable[0] != '\0') {
    if (!isDirectory(variable))
      fatal("data directory %s (from the environment variable QUILLON_DATA) is not a directory\n", variable);
    return DataDir(variable);
  }
  // Returning "./data" rather than "data" keeps paths in the form "./data/rna/...".
  if (isDirectory("data")) return DataDir("./data");
  const std::string installed = installedDataDir();
  if (!installed.empty() && isDirectory(installed)) return DataDir(installed);
  fatal(
      "directory 'data' is not detected\n"
      "please supply a copy of the 'data' directory in your working Quillon directory, or make a symbolic "
      "link (recommended) named 'data' pointing to the 'data' directory\n\n"
      "the 'data' directory contains: energy function terms, etc.\n\n"
      "places tried: --data DIR (not given), the environment variable QUILLON_DATA (not set), ./data, %s\n",
      installed.empty() ? "share/quillon/data of the installation" : installed.c_str());
}

std::string DataDir::file(const std::string& relative) const { return path_ + "/" + relative; }

std::string DataDir::listed(const std::string& entry) const {
  if (!entry.empty() && entry[0] == '/') return entry;
  for (const char* prefix : {"./data/", "data/"}) {
    const std::string p = prefix;
    // With path_ "/srv/d", "data/rna/x.grid3D" becomes "/srv/d/rna/x.grid3D".
    if (entry.compare(0, p.size(), p) == 0) return file(entry.substr(p.size()));
  }
  return file(entry);
}
