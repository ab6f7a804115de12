#ifndef QUILLON_OUTPUTFILES_HPP
#define QUILLON_OUTPUTFILES_HPP

// How the programs write their files so that nothing is lost in silence:
//  - OutputFile: every write, flush and close is checked; a failure (a full
//    disk, a quota, an I/O error) ends the program with the file's name and
//    the system's reason;
//  - a file is held under an exclusive lock while it is open, so two runs
//    given the same output names cannot write into each other's files;
//  - InputFiles: the files a program reads, by identity (device and inode),
//    so that no output replaces one of them, whatever names lead to it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/Error.hpp"

// A file written through a buffer of its own.
class OutputFile {
 public:
  // How the buffer reaches the file.
  enum class Flush {
    WhenFull,     // in blocks as the buffer fills, and at close
    OnRecordEnd,  // only at endRecord() and close: a record reaches the file
                  // in one write, with termination signals held back meanwhile
  };

  OutputFile() = default;
  ~OutputFile();  // closes without a check: close() is the checked end
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing, creating it when missing. The file is emptied
  // only once this process holds its exclusive lock: when another program
  // holds it, the run stops naming the file and renameHint (how to give this
  // run other output names) and the file is left as it is.
  void open(const std::string& path, Flush flush = Flush::WhenFull,
            const char* renameHint = "give this run other output names");
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  void print(const char* format, ...) QUILLON_PRINTF(2, 3);
  void write(const char* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }

  // Ends a record (a trajectory frame): the buffer goes to the file in one
  // write. When that write fails, the file is cut back to the end of the
  // previous record, so that it keeps only whole records.
  void endRecord();
  // Writes the rest of the buffer and closes the file (which also releases
  // the lock).
  void close();

 private:
  [[noreturn]] void fail(const char* action, int error);
  void flushBuffer();

  std::string path_;
  int fd_ = -1;
  Flush flush_ = Flush::WhenFull;
  std::string buffer_;
  off_t written_ = 0;  // bytes on disk, all of whole records
};

// The files a program reads, to refuse outputs that would replace them.
class InputFiles {
 public:
  // Records the file at path (what names its role in messages: "input file
  // (-p)", "template"); a path that names no file is skipped (its reader
  // reports it).
  void add(const std::string& path, const std::string& what);

  // Ends the program when the file at outputPath exists and is one of the
  // inputs: nothing has been written yet, and the message names both.
  void refuseOverwrite(const std::string& outputPath) const;

  // The same for a numbered series of outputs, prefix + digits + suffix
  // ("run-" "000003" ".pdb"), every number from first on: the directory of
  // prefix is searched for its members, so that no number need be tried.
  void refuseOverwriteOfSeries(const std::string& prefix, const std::string& suffix, long long first) const;

 private:
  struct Entry {
    dev_t device;
    ino_t inode;
    std::string path;
    std::string what;
  };
  const Entry* find(const std::string& path) const;
  std::vector<Entry> files_;
};

// Ends the program when another program holds the lock of the file at path
// (see OutputFile::open), before this one writes anything; the lock is not
// kept. A missing file is held by nobody.
void refuseHeldOutput(const std::string& path, const char* renameHint);

// Ends the program when name cannot be the base name of output files: empty,
// "." or "..", or ending in '/' (a directory, not a name in it). option names
// where the name came from in the message ("-o").
void checkOutputBaseName(const std::string& name, const char* option);

#endif
