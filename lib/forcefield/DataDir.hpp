#ifndef QUILLON_DATADIR_HPP
#define QUILLON_DATADIR_HPP

#include <string>

// The directory that holds the potential tables. Tables are named relative to
// it ("rna/dist_PC.data.new_hist"); with the default "./data" the paths read
// as they always have ("./data/rna/dist_PC.data.new_hist").
class DataDir {
 public:
  explicit DataDir(std::string path = "./data");

  // The first that applies: option (--data DIR), the environment variable
  // QUILLON_DATA, ./data, and the installed share/quillon/data beside the
  // program's bin/ directory. A directory given by the option or the
  // variable must exist; when none is found the error names the places
  // tried.
  static DataDir locate(const char* option);

  const std::string& path() const { return path_; }
  // A table's path from its name relative to the data directory.
  std::string file(const std::string& relative) const;
  // The path of a table named in a list file: an absolute path stays as it
  // is; a relative one is relative to the data directory, and a leading
  // "./data/" or "data/" (lists written for a working directory that holds
  // data/) is dropped first.
  std::string listed(const std::string& entry) const;

 private:
  std::string path_;
};

#endif
