// MORVIK: sources, outputs, the file systems a run uses, and the console (files.cpp).
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "placements.h"
#include "worker.h"

namespace morvik {

// ---------------------------------------------------------------- files
// The identity of an opened file: its device and inode.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

constexpr int CPM_EOF = 0x1A;  // pads a CP/M text file to a whole record

// A source file read in large blocks (or held in memory), one physical line
// at a time. `line` is the current line, its '\n' included when it has one,
// and `at` the next byte to read from it. A line without '\n' is the last
// one; `met_end` is set by the reader once a read goes past it, which is when
// the end of the file (or a read error, error()) counts as met. `lineno`
// counts the lines read; the empty read at the end of a file counts none.
class SourceFile {
 public:
  static constexpr std::size_t kReadBlock = 1 << 18;  // a file is read in blocks of this size
  static std::unique_ptr<SourceFile> open(const std::string& name);  // null: did not open
  static std::unique_ptr<SourceFile> from_memory(std::string text, std::string name = "");
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::string name;  // as opened: the source as given, an INCL name as found
  std::string_view line;
  std::size_t at = 0;
  unsigned lineno = 0;  // of `line`, from 1
  bool met_end = false;
  bool cpm_text = false;  // a CPM_EOF byte ends the file (--mac)
  void next_line();
  void rewind();
  bool error() const { return err_; }
  // In memory only: takes `text` (handing back the old buffer, so that both
  // keep their room) and reads it from the top.
  void load(std::string& text);
  // In memory only: the last line has been read to its end.
  bool exhausted() const { return at == line.size() && pos_ == len_; }
  FileId id() const { return id_; }  // device and inode; zeros when in memory

 private:
  SourceFile() = default;
  bool fill();
  void read_line();
  void read_across();
  void cut_cpm();
  bool cut_ = false;  // cpm_text: a CPM_EOF byte was met, no more lines
  int fd_ = -1;
  bool in_memory_ = false;
  bool eof_ = false;
  bool err_ = false;
  FileId id_;
  std::string buf_;    // block buffer, or the whole text when in memory
  std::string carry_;  // a line that spans blocks
  const char* data_ = nullptr;
  std::size_t pos_ = 0, len_ = 0;
};

struct Console;

// An output with a large buffer and a sticky error indicator. It is one of:
//   - a regular file, written to a temporary file in the target's folder and
//     moved into place by close() (or the destructor, so that a fatal error
//     leaves what was written), unless the target was read as a source. The
//     temporary file has no name until then where the file system allows, so
//     that not even a killed run leaves one behind;
//   - a regular file written in place, where its folder takes no temporary
//     file or the target may be written but not replaced: it is emptied only
//     when the first byte goes out (or at close()), never by abandon();
//   - a device or pipe, written directly;
//   - the console's own stream, when the output is the same file as it;
//   - an in-memory sink, emptied as a file written in place is.
// A file output (the first two kinds) goes out in whole blocks of
// kFileBlock bytes, from a thread of its own when asked for. Its write
// errors are seen by error() when the next block is handed over, or at
// close(), with or without the thread, so that a run stops at the same
// statement either way. Other outputs see them at once.
class OutFile {
 public:
  // A sink takes at most `limit` bytes; a write past it fails like a full disk.
  static std::unique_ptr<OutFile> to_memory(std::string* sink,
                                            std::size_t limit = static_cast<std::size_t>(-1));
  static std::unique_ptr<OutFile> to_console(Console* con);
  static std::unique_ptr<OutFile> direct(int fd);
  // `dir`: the target's folder; `tmp`: the temporary file's name there;
  // `named`: NO_NAME when `fd` has no name yet (it gets `tmp` only to be
  // moved), else the slot that the signal handler removes `tmp` by (or -1);
  // `leaf`: the target's name in `dir`, `target` its identity when it
  // exists; `sources`: identities read as sources, never replaced.
  static constexpr int NO_NAME = -2;
  static std::unique_ptr<OutFile> replacing(int fd, int dir, std::string tmp, int named,
                                            std::string leaf, const FileId* target,
                                            const std::vector<FileId>* sources);
  // `fd`: the existing file `target`, opened without emptying it.
  static std::unique_ptr<OutFile> in_place(int fd, const FileId& target,
                                           const std::vector<FileId>* sources);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  static constexpr std::size_t kFileBlock = 1 << 20;
  // Makes this a file output; `thread`: its blocks are written by a thread.
  void write_in_blocks(bool thread);
  void put(char c) {
    buf_[len_++] = c;
    if (len_ >= cap_) flush();
  }
  void write(std::string_view s) {
    if (s.size() >= cap_ - len_) return write_long(s);
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
  }
  bool error() const { return seen_err_; }
  // Flush, close and move into place; false on any write, close or move
  // failure. kept_source() tells that the target was read as a source and
  // so was left as it was.
  bool close();
  // For a run that ends before anything is written: an existing target keeps
  // what it holds; a new one is created empty.
  void abandon();
  bool kept_source() const { return kept_; }
  // True when this output will replace or rewrite the existing file `id`.
  bool replaces(const FileId& id) const { return has_target_ && target_ == id; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  OutFile() : buf_(new char[kBlock]) {}
  void flush();
  void write_long(std::string_view s);
  void emit(const char* p, std::size_t n);
  void empty_target();
  bool read_as_source() const;
  void commit();
  void name_temporary();
  void drop_temporary();
  void start_writeback(std::size_t n);
  int fd_ = -1;
  std::string* sink_ = nullptr;
  std::size_t sink_limit_ = 0;
  Console* con_ = nullptr;
  bool err_ = false;
  bool kept_ = false;
  bool to_empty_ = false;     // in place or in memory: not yet emptied
  std::size_t cap_ = kBlock;  // 1 for the console: every byte goes out at once
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  bool in_blocks_ = false;  // a file output
  bool seen_err_ = false;   // what error() tells: err_, or for a file output its last block's
  bool threaded_ = false;   // its blocks are written by writer_
  std::unique_ptr<char[]> spare_;  // the block the writer has
  std::size_t handed_ = 0;         // bytes the writer has written
  int dir_ = -1;                   // for a temporary file: its folder, its name, the target's
  std::string tmp_, leaf_;
  bool named_ = false;  // the temporary file has its name `tmp_`
  int slot_ = -1;       // where the signal handler finds that name
  bool has_target_ = false;
  FileId target_;
  const std::vector<FileId>* sources_ = nullptr;
  Worker writer_;  // last, so that it ends before what its jobs use
};

// Where a run opens its files. DiskFiles is the real file system; tests and
// the fuzzer use MemoryFiles so that nothing touches the disk. One object
// serves one run: it remembers what the run has read and written, so that
// no output replaces a source and no source reads the run's own output.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Both passes read the label and opcode fields of a plain instruction in
  // one scan of its line, and pass 1 counts the bytes of DB and DW without
  // reading their items; off, they read them as every other statement. The
  // results are the same either way (tests run both).
  bool fused_scan = true;
  // File outputs are written, and the symbol listing is sorted, on threads
  // of their own where the platform has them; the results are the same
  // either way.
  bool threads = HAVE_THREADS;
  // Null: does not open, or is an output of this run.
  virtual std::unique_ptr<SourceFile> open_source(const std::string& name) = 0;
  // Null: cannot be created, or is (a regular file that is) a source or
  // another output of this run.
  virtual std::unique_ptr<OutFile> create_output(const std::string& name) = 0;
  // Before anything is opened: true when an output named `out` would write
  // the file named `in` (links and "./" included; an identity that cannot be
  // found counts as the same file; devices and pipes never clash).
  virtual bool same_file(const std::string& out, const std::string& in) = 0;
  virtual bool exists(const std::string& name) = 0;
  // The file that `name` names when the letter case of its last component is
  // ignored: the name itself when it is a file, else the first such file in
  // byte order of names; "" when there is none. `dir` ("" for the working
  // folder) is put before `name`.
  virtual std::string find_nocase(const std::string& dir, const std::string& name) = 0;
  // True when `name` is the file that the stream `fp` writes.
  virtual bool is_stream(const std::string& name, std::FILE* fp) = 0;
  // Why the last open_source or create_output gave null.
  std::string reason() const;

 protected:
  enum : int { IS_SOURCE = -1, IS_OUTPUT = -2 };  // besides errno values
  void failed(int err) { failure_ = err; }

 private:
  int failure_ = 0;
};

// A closed standard input, output or error would give its number to the
// first file opened, and the console text would land in it: each is opened
// on /dev/null instead (standard output on /dev/full, so that its loss is
// still reported). For the executable, before anything else.
void keep_standard_streams_open();

// Ctrl-C, SIGTERM and SIGHUP remove the run's temporary files that have a
// name, then end the run as the signal would have. For the executable.
void clean_up_on_signals();

class DiskFiles : public FileSystem {
 public:
  std::unique_ptr<SourceFile> open_source(const std::string& name) override;
  std::unique_ptr<OutFile> create_output(const std::string& name) override;
  bool same_file(const std::string& out, const std::string& in) override;
  bool exists(const std::string& name) override;
  std::string find_nocase(const std::string& dir, const std::string& name) override;
  bool is_stream(const std::string& name, std::FILE* fp) override;

 private:
  std::vector<FileId> read_;     // every source opened
  std::vector<FileId> written_;  // the temporary files of the outputs
  std::vector<FileId> targets_;  // the files that they will replace
  unsigned serial_ = 0;
};

class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;                 // sources in, outputs out
  std::set<std::string> created;                            // names opened as outputs
  std::size_t output_limit = static_cast<std::size_t>(-1);  // bytes per output, as a disk size
  std::unique_ptr<SourceFile> open_source(const std::string& name) override;
  std::unique_ptr<OutFile> create_output(const std::string& name) override;
  bool same_file(const std::string& out, const std::string& in) override { return out == in; }
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  std::string find_nocase(const std::string& dir, const std::string& name) override;
  bool is_stream(const std::string&, std::FILE*) override { return false; }

 private:
  std::vector<std::string> read_, written_;
};

// Console text: to a stdio stream, or appended to a string. `say` is the
// run's standard output (banner, warnings, PRINT, the error count); `say_err`
// is standard error, which a run with only the base arguments never uses.
// `diagnostics`, when set, receives every diagnostic of the run, with or
// without -e; `placements`, when set, every statement that gave bytes.
struct Console {
  std::FILE* fp = stdout;
  std::string* capture = nullptr;
  std::FILE* err_fp = stderr;
  std::string* err_capture = nullptr;
  std::vector<Diagnostic>* diagnostics = nullptr;
  std::vector<Placement>* placements = nullptr;
  void say(std::string_view s) {
    if (capture)
      capture->append(s);
    else if (fp)
      std::fwrite(s.data(), 1, s.size(), fp);
  }
  void say_err(std::string_view s) {
    if (err_capture) {
      err_capture->append(s);
    } else if (err_fp) {
      if (fp) std::fflush(fp);  // what was said before comes first on a shared terminal or file
      std::fwrite(s.data(), 1, s.size(), err_fp);
    }
  }
  // False when standard output could not take everything said.
  bool flushed() {
    if (capture || !fp) return true;
    return std::fflush(fp) == 0 && !std::ferror(fp);
  }
};

}  // namespace morvik
