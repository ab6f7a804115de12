#ifndef QUILLON_OUTPUTFILES_HPP
#define QUILLON_OUTPUTFILES_HPP

// How the programs write their files so that nothing is lost in silence:
// every write, flush and close of an OutputFile is checked, and a failure (a
// full disk, a quota, an I/O error) ends the program with the file's name and
// the system's reason.

#include <sys/types.h>

#include <string>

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

  // Opens path for writing, created when missing, emptied otherwise.
  void open(const std::string& path, Flush flush = Flush::WhenFull);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  void print(const char* format, ...) QUILLON_PRINTF(2, 3);
  void write(const char* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }

  // Ends a record (a trajectory frame): the buffer goes to the file in one
  // write. When that write fails, the file is cut back to the end of the
  // previous record, so that it keeps only whole records.
  void endRecord();
  // Writes the rest of the buffer and closes the file.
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

#endif
