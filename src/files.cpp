// Files: sources read in large blocks (or held in memory), outputs written
// through a large buffer with a sticky error indicator, and the two file
// systems a run can use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
constexpr std::size_t kReadBlock = 1 << 18;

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
    ::close(fd);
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
  std::size_t avail = len_ - pos_;
  if (const void* nl = std::memchr(start, '\n', avail)) {
    std::size_t n = static_cast<const char*>(nl) - start + 1;
    line = std::string_view(start, n);
    pos_ += n;
    lineno++;
    return;
  }
  carry_.assign(start, avail);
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
  sink->clear();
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

std::unique_ptr<OutFile> OutFile::replacing(int fd, int dir, std::string tmp, std::string leaf,
                                            const FileId* target,
                                            const std::vector<FileId>* sources) {
  std::unique_ptr<OutFile> f = direct(fd);
  if (target) {
    f->has_target_ = true;
    f->target_ = *target;
  }
  f->dir_ = dir;
  f->tmp_ = std::move(tmp);
  f->leaf_ = std::move(leaf);
  f->sources_ = sources;
  return f;
}

// Hands bytes to the file, the sink or the console; a failed write is
// remembered and later bytes are dropped.
void OutFile::emit(const char* p, std::size_t n) {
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

void OutFile::flush() {
  emit(buf_.get(), len_);
  len_ = 0;
}

void OutFile::write_long(std::string_view s) {
  flush();
  if (s.size() < cap_) {
    std::memcpy(buf_.get(), s.data(), s.size());
    len_ = s.size();
  } else {
    emit(s.data(), s.size());
  }
}

namespace {
bool among(const FileId& id, const std::vector<FileId>& ids) {
  for (const FileId& x : ids)
    if (x == id) return true;
  return false;
}
}  // namespace

// Moves the temporary file over the target, unless the target is a file
// that the run has read as a source: then the target stays as it was.
void OutFile::commit() {
  struct stat st;
  if (::fstatat(dir_, leaf_.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) && sources_ &&
      among(id_of(st), *sources_)) {
    kept_ = true;
    ::unlinkat(dir_, tmp_.c_str(), 0);
  } else if (::renameat(dir_, tmp_.c_str(), dir_, leaf_.c_str()) != 0) {
    err_ = true;
    ::unlinkat(dir_, tmp_.c_str(), 0);
  }
  ::close(dir_);
  dir_ = -1;
}

bool OutFile::close() {
  flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) err_ = true;
    fd_ = -1;
  }
  if (dir_ >= 0) commit();
  sink_ = nullptr;
  con_ = nullptr;
  return !err_;
}

OutFile::~OutFile() { close(); }

// ---------------------------------------------------------------- file systems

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
  if (!f) return nullptr;
  if (among(f->id(), written_)) return nullptr;  // the run's own output
  read_.push_back(f->id());
  return f;
}

// A regular file (or a name not yet taken) is written to a temporary file
// beside its target, the target of a symbolic link; devices and pipes are
// written directly. A regular target that the run reads, or another output
// of the run, is refused.
std::unique_ptr<OutFile> DiskFiles::create_output(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? nullptr : OutFile::direct(fd);
  }
  Place at = locate(name);
  if (at.dir < 0) return nullptr;
  bool exists = ::fstatat(at.dir, at.leaf.c_str(), &st, 0) == 0;
  if (exists && (!S_ISREG(st.st_mode) || among(id_of(st), read_) || among(id_of(st), written_) ||
                 among(id_of(st), targets_))) {
    ::close(at.dir);
    return nullptr;
  }
  // A file that could not be written in place is not replaced either.
  if (exists && ::faccessat(at.dir, at.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
    ::close(at.dir);
    return nullptr;
  }
  int fd = -1;
  std::string tmp;
  for (int n = 0; fd < 0 && n < 100; n++) {
    tmp = ".morvik-" + std::to_string(::getpid()) + "-" + std::to_string(serial_++);
    fd = ::openat(at.dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0 && exists) {
    // A folder that takes no new file: the existing file is written in
    // place, as it could be; it is then an output, which INCL does not read.
    fd = ::openat(at.dir, at.leaf.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ::close(at.dir);
    if (fd < 0) return nullptr;
    written_.push_back(id_of(st));
    return OutFile::direct(fd);
  }
  if (fd < 0) {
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
  return OutFile::replacing(fd, at.dir, tmp, at.leaf, exists ? &target : nullptr, &read_);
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
  if (it == files.end()) return nullptr;
  for (const std::string& w : written_)
    if (w == name) return nullptr;  // the run's own output
  read_.push_back(name);
  return SourceFile::from_memory(it->second, name);
}

std::unique_ptr<OutFile> MemoryFiles::create_output(const std::string& name) {
  for (const std::string& r : read_)
    if (r == name) return nullptr;
  written_.push_back(name);
  created.insert(name);
  return OutFile::to_memory(&files[name], output_limit);
}

}  // namespace morvik
