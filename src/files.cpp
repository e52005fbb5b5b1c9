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

std::unique_ptr<OutFile> OutFile::create(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::unique_ptr<OutFile> f(new OutFile);
  f->fd_ = fd;
  return f;
}

std::unique_ptr<OutFile> OutFile::to_memory(std::string* sink) {
  std::unique_ptr<OutFile> f(new OutFile);
  f->sink_ = sink;
  sink->clear();
  return f;
}

// Hands bytes to the file or the sink; a failed write is remembered and
// later bytes are dropped.
void OutFile::emit(const char* p, std::size_t n) {
  if (sink_) {
    sink_->append(p, n);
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
  if (s.size() < kBlock) {
    std::memcpy(buf_.get(), s.data(), s.size());
    len_ = s.size();
  } else {
    emit(s.data(), s.size());
  }
}

bool OutFile::close() {
  flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) err_ = true;
    fd_ = -1;
  }
  sink_ = nullptr;
  return !err_;
}

OutFile::~OutFile() { close(); }

// ---------------------------------------------------------------- file systems

std::unique_ptr<SourceFile> DiskFiles::open_source(const std::string& name) {
  return SourceFile::open(name);
}

std::unique_ptr<OutFile> DiskFiles::create_output(const std::string& name) {
  return OutFile::create(name);
}

namespace {
// Identity of a path: its device and inode when it exists, else those of its
// folder plus its last component (a file that the run would create).
struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;
};

FileId file_id(std::string path) {
  FileId id;
  struct stat st;
  // A link whose target does not exist yet stands for that target.
  for (int depth = 0; depth < 40 && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                      ::stat(path.c_str(), &st) != 0;
       depth++) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    std::string t(target, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    path = t[0] == '/' || slash == std::string::npos ? t : path.substr(0, slash + 1) + t;
  }
  if (::stat(path.c_str(), &st) == 0) {
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  id.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::stat(dir.c_str(), &st) == 0) {
    id.known = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}
}  // namespace

bool DiskFiles::same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  FileId x = file_id(a), y = file_id(b);
  return x.known && y.known && x.dev == y.dev && x.ino == y.ino && x.leaf == y.leaf;
}

bool DiskFiles::exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

namespace {
bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    unsigned char x = a[i], y = b[i];
    if (x != y && !((x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z'))
      return false;
  }
  return true;
}

// `dir` and `name` joined, and the split of the result into its folder (with
// its closing '/', or "") and its last component.
struct Split {
  std::string folder, leaf;
};
Split split_path(const std::string& dir, const std::string& name) {
  std::string path = dir.empty() || name[0] == '/' ? name : dir + "/" + name;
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
  return SourceFile::from_memory(it->second, name);
}

std::unique_ptr<OutFile> MemoryFiles::create_output(const std::string& name) {
  return OutFile::to_memory(&files[name]);
}

}  // namespace morvik
