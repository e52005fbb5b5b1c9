// Files: sources read in large blocks (or held in memory), outputs written
// through a large buffer with a sticky error indicator, and the two file
// systems a run can use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
bool read_all(int fd, std::string& out) {
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
}  // namespace

// ---------------------------------------------------------------- SourceFile

std::unique_ptr<SourceFile> SourceFile::open(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  std::unique_ptr<SourceFile> f(new SourceFile);
  f->id_ = id_of(st);
  f->name = name;
  if (::lseek(fd, 0, SEEK_CUR) < 0) {
    // A pipe or terminal cannot be rewound for the second pass: hold it.
    f->in_memory_ = true;
    f->err_ = !read_all(fd, f->buf_);
    ::close(fd);
    f->data_ = f->buf_.data();
    f->len_ = f->err_ ? 0 : f->buf_.size();
    return f;
  }
  f->fd_ = fd;
  f->buf_.resize(kReadBlock);
  f->data_ = f->buf_.data();
  return f;
}

std::unique_ptr<SourceFile> SourceFile::from_memory(std::string text, std::string name) {
  std::unique_ptr<SourceFile> f(new SourceFile);
  f->name = std::move(name);
  f->in_memory_ = true;
  f->buf_ = std::move(text);
  f->data_ = f->buf_.data();
  f->len_ = f->buf_.size();
  return f;
}

void SourceFile::load(std::string& text) {
  buf_.swap(text);
  in_memory_ = true;
  err_ = false;
  data_ = buf_.data();
  rewind();
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The next block into the buffer; false at the end of the file or on an error.
bool SourceFile::fill() {
  if (eof_ || err_) return false;
  if (in_memory_) {
    eof_ = true;
    return false;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      (n < 0 ? err_ : eof_) = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
}

// The next line. In CP/M text a CPM_EOF byte ends the file: the line stops
// before it, as a last line without '\n', and nothing after it is read.
void SourceFile::next_line() {
  at = 0;
  read_line();
  if (cpm_text) cut_cpm();
}

[[gnu::cold]] void SourceFile::cut_cpm() {
  if (cut_) {
    line = {};
  } else if (const void* z = std::memchr(line.data(), CPM_EOF, line.size())) {
    line = line.substr(0, static_cast<const char*>(z) - line.data());
    cut_ = true;
  }
}

// Reads up to and including the next '\n', or to the end of the file. The
// line is a view into the block when it lies inside one.
void SourceFile::read_line() {
  const char* start = data_ + pos_;
  if (const void* nl = std::memchr(start, '\n', len_ - pos_)) {
    std::size_t n = static_cast<const char*>(nl) - start + 1;
    line = std::string_view(start, n);
    pos_ += n;
    lineno++;
    return;
  }
  read_across();
}

// A line that the block does not hold whole: gathered in carry_ from the
// blocks that follow, up to its '\n' or the end of the file.
[[gnu::noinline]] void SourceFile::read_across() {
  carry_.assign(data_ + pos_, len_ - pos_);
  pos_ = len_;
  while (fill()) {
    if (const void* nl = std::memchr(data_, '\n', len_)) {
      std::size_t n = static_cast<const char*>(nl) - data_ + 1;
      carry_.append(data_, n);
      pos_ = n;
      break;
    }
    carry_.append(data_, len_);
    pos_ = len_;
  }
  line = carry_;
  if (!line.empty()) lineno++;
}

void SourceFile::rewind() {
  eof_ = false;
  cut_ = false;
  met_end = false;
  pos_ = 0;
  line = {};
  at = 0;
  lineno = 0;
  if (in_memory_) {
    len_ = err_ ? 0 : buf_.size();
    return;
  }
  len_ = 0;
  err_ = false;
  if (::lseek(fd_, 0, SEEK_SET) < 0) err_ = true;
}

// ---------------------------------------------------------------- OutFile

std::unique_ptr<OutFile> OutFile::to_memory(std::string* sink, std::size_t limit) {
  std::unique_ptr<OutFile> f(new OutFile);
  f->sink_ = sink;
  f->sink_limit_ = limit;
  f->to_empty_ = true;
  return f;
}

std::unique_ptr<OutFile> OutFile::to_console(Console* con) {
  std::unique_ptr<OutFile> f(new OutFile);
  f->con_ = con;
  f->cap_ = 1;
  return f;
}

std::unique_ptr<OutFile> OutFile::direct(int fd) {
  std::unique_ptr<OutFile> f(new OutFile);
  f->fd_ = fd;
  return f;
}

std::unique_ptr<OutFile> OutFile::replacing(int fd, int dir, std::string tmp, int named,
                                            std::string leaf, const FileId* target,
                                            const std::vector<FileId>* sources) {
  std::unique_ptr<OutFile> f = direct(fd);
  if (target) {
    f->has_target_ = true;
    f->target_ = *target;
  }
  f->dir_ = dir;
  f->tmp_ = std::move(tmp);
  f->named_ = named != NO_NAME;
  f->slot_ = f->named_ ? named : -1;
  f->leaf_ = std::move(leaf);
  f->sources_ = sources;
  return f;
}

std::unique_ptr<OutFile> OutFile::in_place(int fd, const FileId& target,
                                           const std::vector<FileId>* sources) {
  std::unique_ptr<OutFile> f = direct(fd);
  f->has_target_ = true;
  f->target_ = target;
  f->sources_ = sources;
  f->to_empty_ = true;
  return f;
}

// Hands bytes to the file, the sink or the console; a failed write is
// remembered and later bytes are dropped.
void OutFile::emit(const char* p, std::size_t n) {
  if (to_empty_ && n > 0) empty_target();
  if (sink_) {
    if (err_ || n > sink_limit_ - sink_->size())
      err_ = true;
    else
      sink_->append(p, n);
    return;
  }
  if (con_) {
    con_->say(std::string_view(p, n));
    return;
  }
  while (fd_ >= 0 && !err_ && n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err_ = true;
      break;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void OutFile::write_in_blocks(bool thread) {
  flush();
  in_blocks_ = true;
  cap_ = kFileBlock;
  buf_.reset(new char[cap_]);
  threaded_ = thread && HAVE_THREADS;
  if (threaded_) spare_.reset(new char[cap_]);
}

// Hands the buffer on. A file output first takes the result of the block
// before: in error() from now on.
void OutFile::flush() {
  if (in_blocks_) {
    writer_.wait();
    seen_err_ = err_;
  }
  if (len_ != 0 && threaded_) {
    buf_.swap(spare_);
    writer_.start(
        [this, n = len_] {
          emit(spare_.get(), n);
          start_writeback(n);
        },
        true);
  } else if (len_ != 0) {
    emit(buf_.get(), len_);
  }
  len_ = 0;
  if (!in_blocks_) seen_err_ = err_;
}

// A file that replaces another is flushed at the rename (ext4 does, so
// that a crash cannot leave it empty), and the rename waits while the whole
// file is handed to the disk. On the writer thread each block is handed on
// as soon as it is written, which leaves little for the rename.
void OutFile::start_writeback(std::size_t n) {
#if MORVIK_THREADS && defined(SYNC_FILE_RANGE_WRITE)  // only the writer thread calls this
  if (dir_ >= 0 && has_target_ && !err_)
    ::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(n),
                      SYNC_FILE_RANGE_WRITE);
#endif
  handed_ += n;
}

// A file output takes long text in whole blocks, as byte by byte; the
// others hand it on at once.
void OutFile::write_long(std::string_view s) {
  if (in_blocks_) {
    while (!s.empty()) {
      std::size_t n = std::min(s.size(), cap_ - len_);
      std::memcpy(buf_.get() + len_, s.data(), n);
      len_ += n;
      s.remove_prefix(n);
      if (len_ == cap_) flush();
    }
    return;
  }
  flush();
  if (s.size() < cap_) {
    std::memcpy(buf_.get(), s.data(), s.size());
    len_ = s.size();
  } else {
    emit(s.data(), s.size());
    seen_err_ = err_;
  }
}

namespace {
bool among(const FileId& id, const std::vector<FileId>& ids) {
  for (const FileId& x : ids)
    if (x == id) return true;
  return false;
}

// The temporary files of this process that have a name, for the signal
// handler: a slot's name is written before the slot counts as used.
struct NamedTemp {
  volatile std::sig_atomic_t used;
  int dir;
  char name[64];
};
NamedTemp named_temps[16];

int hold_name(int dir, const std::string& name) {
  if (name.size() >= sizeof named_temps[0].name) return -1;
  for (int i = 0; i < 16; i++) {
    NamedTemp& t = named_temps[i];
    if (t.used) continue;
    t.dir = dir;
    std::memcpy(t.name, name.c_str(), name.size() + 1);
    t.used = 1;
    return i;
  }
  return -1;
}

void release_name(int& slot) {
  if (slot >= 0) named_temps[slot].used = 0;
  slot = -1;
}

extern "C" void remove_named_temps(int sig) {
  int saved = errno;
  for (NamedTemp& t : named_temps)
    if (t.used) ::unlinkat(t.dir, t.name, 0);
  errno = saved;
  ::raise(sig);  // the handler was reset on entry: this ends the run
}
}  // namespace

void clean_up_on_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = remove_named_temps;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    // A signal ignored by the parent (nohup) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

// Written in place (or in memory): emptied before its first byte.
void OutFile::empty_target() {
  to_empty_ = false;
  if (sink_)
    sink_->clear();
  else if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0)
    err_ = true;
}

// The target is a file that the run has read as a source.
bool OutFile::read_as_source() const {
  if (!sources_) return false;
  if (dir_ < 0) return has_target_ && among(target_, *sources_);
  struct stat st;
  return ::fstatat(dir_, leaf_.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
         among(id_of(st), *sources_);
}

void OutFile::drop_temporary() {
  if (named_) ::unlinkat(dir_, tmp_.c_str(), 0);
  named_ = false;
  release_name(slot_);
}

// Moves the temporary file over the target, unless the target is a file
// that the run has read as a source: then the target stays as it was. An
// unnamed temporary file is first linked in under its temporary name, so
// that the target is replaced by a rename all the same: a rename over an
// existing file is what makes ext4 flush the new data first (an exchange of
// the two names would not), and it replaces the target at once.
void OutFile::commit() {
  if (read_as_source()) {
    kept_ = true;
    drop_temporary();
  } else if (!named_ || ::renameat(dir_, tmp_.c_str(), dir_, leaf_.c_str()) != 0) {
    err_ = true;
    drop_temporary();
  } else {
    named_ = false;
    release_name(slot_);
  }
  ::close(dir_);
  dir_ = -1;
}

// An unnamed temporary file gets its name in the target's folder; another
// name is tried while one is taken.
void OutFile::name_temporary() {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
  for (int n = 0; n < 100 && !named_; n++) {
    slot_ = hold_name(dir_, tmp_);
    if (::linkat(AT_FDCWD, path, dir_, tmp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = true;
      break;
    }
    int err = errno;
    release_name(slot_);
    if (err != EEXIST) break;
    tmp_ += 'x';
  }
}

bool OutFile::close() {
  writer_.wait();
  // Written in place and read as a source: left as it was.
  if (to_empty_ && fd_ >= 0 && read_as_source()) {
    kept_ = true;
    to_empty_ = false;
    len_ = 0;
  }
  flush();
  writer_.wait();
  if (to_empty_) empty_target();
  if (dir_ >= 0 && !named_ && fd_ >= 0 && !read_as_source()) name_temporary();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) err_ = true;
    fd_ = -1;
  }
  if (dir_ >= 0) commit();
  sink_ = nullptr;
  con_ = nullptr;
  return !err_;
}

void OutFile::abandon() {
  writer_.wait();
  len_ = 0;
  if (dir_ >= 0 && has_target_) {  // the target is not replaced
    ::close(fd_);
    fd_ = -1;
    drop_temporary();
    ::close(dir_);
    dir_ = -1;
  } else if (to_empty_) {  // nor emptied
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sink_ = nullptr;
    to_empty_ = false;
  }
  close();  // a new file is created empty, a device closed
}

OutFile::~OutFile() { close(); }

// ---------------------------------------------------------------- file systems

// Why a file did not open, in a few words.
std::string FileSystem::reason() const {
  switch (failure_) {
    case IS_SOURCE: return "it is a source of this run";
    case IS_OUTPUT: return "it is another output of this run";
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of its path is not a folder";
    case EROFS: return "read-only file system";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "name too long";
    case 0: return "unknown reason";
    default: {
      std::string s = std::strerror(failure_);
      if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] + 32);
      return s;
    }
  }
}

namespace {
// The folder (an open descriptor) and the last name of the file that `path`
// stands for, symbolic links followed to the end. Each step is taken
// relative to the folder of the link, so no joined path can grow too long.
// `dir` is -1 when a folder does not open; `err` then tells why.
struct Place {
  int dir = -1;
  std::string leaf;
  int err = 0;
};

Place locate(std::string path) {
  int base = AT_FDCWD;
  int held = -1;
  for (int depth = 0; depth < 40; depth++) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    int d = ::openat(base, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int err = errno;
    if (held >= 0) ::close(held);
    if (d < 0) return {-1, "", err};
    held = d;
    if (leaf.empty() || leaf == "." || leaf == "..") {  // a folder, not a file
      ::close(held);
      return {-1, "", EISDIR};
    }
    struct stat st;
    if (::fstatat(d, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return {d, leaf, 0};
    std::string target(4096, '\0');
    ssize_t n = ::readlinkat(d, leaf.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) break;
    target.resize(static_cast<std::size_t>(n));
    path = target;
    base = path[0] == '/' ? AT_FDCWD : d;
  }
  if (held >= 0) ::close(held);
  return {-1, "", ELOOP};
}

// What a name stands for before anything is opened.
struct Probe {
  enum { FILE, OTHER, NEW, NO_FOLDER, UNKNOWN } kind = UNKNOWN;
  FileId id;         // the file, or for NEW its folder
  std::string leaf;  // for NEW: the name it would get there
};

Probe probe(const std::string& name) {
  Probe p;
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) {
    p.kind = S_ISREG(st.st_mode) ? Probe::FILE : Probe::OTHER;
    p.id = id_of(st);
    return p;
  }
  if (errno != ENOENT) return p;  // UNKNOWN: it may well exist
  Place at = locate(name);
  if (at.dir < 0) {
    if (at.err == ENOENT || at.err == ENOTDIR || at.err == EISDIR)
      p.kind = Probe::NO_FOLDER;  // cannot be created
    return p;
  }
  if (::fstat(at.dir, &st) == 0) {
    p.kind = Probe::NEW;
    p.id = id_of(st);
    p.leaf = at.leaf;
  }
  ::close(at.dir);
  return p;
}

}  // namespace

void keep_standard_streams_open() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Standard output closed: every write to it fails, as it would have.
    int got = fd == 0   ? ::open("/dev/null", O_RDONLY)
              : fd == 1 ? ::open("/dev/full", O_WRONLY)
                        : -1;
    if (got < 0) got = ::open("/dev/null", O_WRONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

std::unique_ptr<SourceFile> DiskFiles::open_source(const std::string& name) {
  std::unique_ptr<SourceFile> f = SourceFile::open(name);
  if (!f) return failed(errno), nullptr;
  if (among(f->id(), written_)) return failed(IS_OUTPUT), nullptr;  // the run's own output
  read_.push_back(f->id());
  return f;
}

namespace {
// A file in a sticky folder (like /tmp) may be replaced only by its owner,
// the folder's owner or root.
bool may_replace(int dir, const struct stat& target) {
  struct stat d;
  if (::fstat(dir, &d) != 0 || !(d.st_mode & S_ISVTX)) return true;
  uid_t me = ::geteuid();
  return me == 0 || target.st_uid == me || d.st_uid == me;
}
}  // namespace

// A regular file (or a name not yet taken) is written to a temporary file
// beside its target, the target of a symbolic link; devices and pipes are
// written directly. A regular target that the run reads, or another output
// of the run, is refused. An existing file that may be written but not
// replaced, or whose folder takes no new file, is written in place.
std::unique_ptr<OutFile> DiskFiles::create_output(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return failed(EISDIR), nullptr;
    int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? (failed(errno), nullptr) : OutFile::direct(fd);
  }
  Place at = locate(name);
  if (at.dir < 0) return failed(at.err), nullptr;
  bool exists = ::fstatat(at.dir, at.leaf.c_str(), &st, 0) == 0;
  if (exists && (!S_ISREG(st.st_mode) || among(id_of(st), read_) || among(id_of(st), written_) ||
                 among(id_of(st), targets_))) {
    ::close(at.dir);
    return failed(!S_ISREG(st.st_mode)      ? EISDIR
                  : among(id_of(st), read_) ? IS_SOURCE
                                            : IS_OUTPUT),
           nullptr;
  }
  // A file that could not be written in place is not replaced either.
  if (exists && ::faccessat(at.dir, at.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
    failed(errno);
    ::close(at.dir);
    return nullptr;
  }
  int fd = -1;
  bool named = false;
  int slot = -1;  // its place among the names the signal handler removes
  std::string tmp = ".morvik-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
  if (!exists || may_replace(at.dir, st)) {
#ifdef O_TMPFILE
    // Unnamed, where the file system allows and /proc can name it later.
    if (::access("/proc/self/fd", X_OK) == 0)
      fd = ::openat(at.dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
#endif
    for (int n = 0; fd < 0 && n < 100; n++) {
      if (n) tmp = ".morvik-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
      slot = hold_name(at.dir, tmp);
      fd = ::openat(at.dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      int err = errno;
      if (fd >= 0) {
        named = true;
        break;
      }
      release_name(slot);
      if (err != EEXIST) break;
    }
  }
  if (fd < 0 && exists) {
    // Written in place, as it could be; it is then an output, which an INCL
    // that reaches it ends the run for, as for a file to be replaced.
    fd = ::openat(at.dir, at.leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    failed(errno);
    ::close(at.dir);
    if (fd < 0) return nullptr;
    targets_.push_back(id_of(st));
    std::unique_ptr<OutFile> f = OutFile::in_place(fd, id_of(st), &read_);
    f->write_in_blocks(threads);
    return f;
  }
  if (fd < 0) {
    failed(errno);
    ::close(at.dir);
    return nullptr;
  }
  if (exists) {
    targets_.push_back(id_of(st));
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // not ours to give away: the file keeps its mode all the same
    }
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  struct stat tst;
  if (::fstat(fd, &tst) == 0) written_.push_back(id_of(tst));
  FileId target = id_of(st);
  std::unique_ptr<OutFile> f = OutFile::replacing(fd, at.dir, tmp, named ? slot : OutFile::NO_NAME,
                                                  at.leaf, exists ? &target : nullptr, &read_);
  f->write_in_blocks(threads);
  return f;
}

bool DiskFiles::same_file(const std::string& out, const std::string& in) {
  Probe a = probe(out), b = probe(in);
  if (a.kind == Probe::OTHER || b.kind == Probe::OTHER) return false;  // devices, pipes
  if (out == in) return true;
  // A source that cannot be looked up cannot be opened either; an output
  // that cannot be looked up might be any file.
  if (b.kind == Probe::UNKNOWN || b.kind == Probe::NO_FOLDER) return false;
  if (a.kind == Probe::UNKNOWN) return true;
  if (a.kind == Probe::NO_FOLDER) return false;
  return a.kind == b.kind && a.id == b.id && a.leaf == b.leaf;
}

bool DiskFiles::exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool DiskFiles::is_stream(const std::string& name, std::FILE* fp) {
  struct stat a, b;
  int fd = fp ? ::fileno(fp) : -1;
  return fd >= 0 && ::stat(name.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && id_of(a) == id_of(b);
}

namespace {
// `dir` and `name` joined, and the split of the result into its folder (with
// its closing '/', or "") and its last component.
struct Split {
  std::string folder, leaf;
};
Split split_path(const std::string& dir, const std::string& name) {
  std::string path = dir.empty() || name[0] == '/' ? name
                     : dir.back() == '/'           ? dir + name
                                                   : dir + "/" + name;
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}
}  // namespace

[[gnu::cold]] std::string DiskFiles::find_nocase(const std::string& dir, const std::string& name) {
  if (name.empty()) return "";
  Split p = split_path(dir, name);
  struct stat st;
  auto is_file = [&](const std::string& path) {
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  if (is_file(p.folder + p.leaf)) return p.folder + p.leaf;
  DIR* d = ::opendir(p.folder.empty() ? "." : p.folder.c_str());
  if (!d) return "";
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (same_nocase(n, p.leaf) && (best.empty() || n < best) && is_file(p.folder + std::string(n)))
      best = n;
  }
  ::closedir(d);
  return best.empty() ? "" : p.folder + best;
}

[[gnu::cold]] std::string MemoryFiles::find_nocase(const std::string& dir,
                                                   const std::string& name) {
  if (name.empty()) return "";
  Split p = split_path(dir, name);
  if (files.count(p.folder + p.leaf)) return p.folder + p.leaf;
  for (const auto& [path, text] : files) {  // in byte order
    if (path.size() <= p.folder.size() || path.compare(0, p.folder.size(), p.folder) != 0) continue;
    if (same_nocase(std::string_view(path).substr(p.folder.size()), p.leaf)) return path;
  }
  return "";
}

std::unique_ptr<SourceFile> MemoryFiles::open_source(const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return failed(ENOENT), nullptr;
  for (const std::string& w : written_)
    if (w == name) return failed(IS_OUTPUT), nullptr;  // the run's own output
  read_.push_back(name);
  return SourceFile::from_memory(it->second, name);
}

std::unique_ptr<OutFile> MemoryFiles::create_output(const std::string& name) {
  for (const std::string& r : read_)
    if (r == name) return failed(IS_SOURCE), nullptr;
  written_.push_back(name);
  created.insert(name);
  return OutFile::to_memory(&files[name], output_limit);
}

// ---------------------------------------------------------------- the run's outputs

// An output named on the command line, in argument order: opened at once
// (the dependency file at the end, when the included files are known, and
// the symbol file at the end, when every value is final); a second one of
// its kind is ignored with a warning. Its name, but for the dependency
// file's own, is a target of the dependency file.
void Assembler::name_target(OutputKind k, const std::string& name) {
  if (named_out[k]) {
    warning(output_rows[k].extra);
    return note_extra(output_rows[k].extra, name);
  }
  named_out[k] = true;
  out_names[k] = name;
  if (k == OUT_DEPS) {
    deps_name = name;
    return;
  }
  targets.push_back(name);
  if (k == OUT_SYMBOLS) {
    sym_name = name;
    return;
  }
  OutFile* f = open_target(k, name);
  if (k == OUT_LISTING) list = f;
  if (k == OUT_OBJECT) objw.hex.attach(f);
  if (k == OUT_BINARY) objw.bin.attach(f, opts.fill, opts.pad);
}

// Opens the output of kind `k`, or ends the run with its "Did Not Open". An
// output that is the console's own file is written through the console, so
// that the two arrive whole and in order.
OutFile* Assembler::open_target(OutputKind k, const std::string& name) {
  outs[k] =
      files.is_stream(name, console.fp) ? OutFile::to_console(&console) : files.create_output(name);
  if (!outs[k]) refuse_target(k, files.reason());
  return outs[k].get();
}

// Closes the output of kind `k` and moves it into place: fatal with its
// "Did Not Open" when its target was read as a source (and so kept), "Disk
// or Directory Full" when writing failed.
void Assembler::close_target(OutputKind k) {
  std::unique_ptr<OutFile> f = std::move(outs[k]);
  if (!f) return;
  bool ok = f->close();
  bool kept = f->kept_source();
  f.reset();
  if (kept) refuse_target(k, "it is read as a source by this run, and is left as it was");
  if (!ok) fatal_error(FATAL_DISK_FULL);
}

// The run ends with the "Did Not Open" of the output of kind `k`; -e also
// names the file and says why.
void Assembler::refuse_target(OutputKind k, const std::string& why) {
  note(true, output_rows[k].open_note, {.s = out_names[k], .r = why});
  fatal_error(output_rows[k].did_not_open);
}

// -e's note for a second file of a kind, named after the base warning:
// "Extra Listing File Ignored" gives "extra listing file 'b.lst' ignored".
void Assembler::note_extra(Diag warning, const std::string& name) {
  std::string kind = message_text(warning);
  kind.erase(kind.rfind(" Ignored"));
  for (char& c : kind)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  note(false, NOTE_EXTRA, {.s = name, .r = kind});
}

// A run that ends before its first pass writes nothing: every output it
// opened keeps what it held.
void Assembler::abandon_targets() {
  list = nullptr;
  objw.hex.attach(nullptr);
  objw.bin.attach(nullptr, 0, 0);
  for (std::unique_ptr<OutFile>& f : outs)
    if (f) {
      f->abandon();
      f.reset();
    }
}

// The open output that is to replace (or rewrite) the existing file `id`.
const OutputRow* Assembler::output_replacing(const FileId& id) const {
  for (int k = 0; k < OUT_KINDS; k++)
    if (outs[k] && outs[k]->replaces(id)) return &output_rows[k];
  return nullptr;
}

}  // namespace morvik
