// The CP/M host. A BDOS or BIOS call reaches the host as an OUT to
// CPM_PORT from the entry it jumped to; the registers are the caller's, and
// the result goes back in A and L (H and B zero), a word in HL. Drive A: is
// one host folder: a CP/M name is looked up among the folder's own entries
// (regular files whose names map to 8.3 names) and opened relative to the
// folder without following a link, so no name reaches outside it.
//
// An FCB's position is its own: the record is (S2 * 32 + EX) * 128 + CR for
// sequential access, R0-R2 for random access; the host keeps only an open
// descriptor per name.
#include "sim/cpm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace morvik::sim {

namespace {
constexpr std::uint8_t RET = 0xC9, OUT = 0xD3, JMP = 0xC3;
constexpr unsigned kBiosEntries = 17;
constexpr std::uint8_t EOF_BYTE = 0x1A;

// Characters CP/M keeps out of names: the command processor's delimiters
// and the wildcards.
bool name_char(int c) { return c > 0x20 && c < 0x7F && !std::strchr("<>.,;:=?*[]_%|()/\\\"", c); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

const char* const bdos_names[] = {
    "system reset",
    "console input",
    "console output",
    "reader input",
    "punch output",
    "list output",
    "direct console I/O",
    "get I/O byte",
    "set I/O byte",
    "print string",
    "read console buffer",
    "console status",
    "version",
    "reset disk system",
    "select disk",
    "open file",
    "close file",
    "search first",
    "search next",
    "delete file",
    "read sequential",
    "write sequential",
    "make file",
    "rename file",
    "login vector",
    "current disk",
    "set DMA address",
    "allocation vector",
    "write protect disk",
    "read-only vector",
    "set file attributes",
    "disk parameters",
    "user code",
    "read random",
    "write random",
    "file size",
    "set random record",
    "reset drive",
    "access drive",
    "free drive",
    "write random with zero fill",
};
const char* const bios_names[kBiosEntries] = {
    "BOOT",   "WBOOT",  "CONST",  "CONIN",  "CONOUT", "LIST",  "PUNCH",  "READER",  "HOME",
    "SELDSK", "SETTRK", "SETSEC", "SETDMA", "READ",   "WRITE", "LISTST", "SECTRAN",
};

// Does the 11-byte name `n` match the pattern `p` ('?' matches anything)?
bool matches(const std::string& n, const std::uint8_t* p) {
  for (int i = 0; i < 11; i++)
    if ((p[i] & 0x7F) != '?' && upper(static_cast<char>(p[i] & 0x7F)) != n[i]) return false;
  return true;
}
}  // namespace

std::string cpm_name(std::string_view host) {
  std::size_t dot = host.find('.');
  std::string_view base = host.substr(0, dot);
  std::string_view type = dot == std::string_view::npos ? "" : host.substr(dot + 1);
  if (base.empty() || base.size() > 8 || type.size() > 3) return "";
  std::string n(11, ' ');
  for (std::size_t i = 0; i < base.size(); i++) {
    if (!name_char(static_cast<unsigned char>(base[i]))) return "";
    n[i] = upper(base[i]);
  }
  for (std::size_t i = 0; i < type.size(); i++) {
    if (!name_char(static_cast<unsigned char>(type[i]))) return "";
    n[8 + i] = upper(type[i]);
  }
  return n;
}

void make_fcb(std::uint8_t* fcb, std::string_view w) {
  std::memset(fcb, 0, 16);
  std::memset(fcb + 1, ' ', 11);
  if (w.size() >= 2 && w[1] == ':') {
    char d = upper(w[0]);
    if (d >= 'A' && d <= 'P') fcb[0] = static_cast<std::uint8_t>(d - 'A' + 1);
    w.remove_prefix(2);
  }
  // The name up to 8 characters, then after a '.' the type up to 3; a '*'
  // fills the rest of its field with '?'; characters over a field's width
  // are dropped.
  auto field = [&](std::size_t at, std::size_t width) {
    std::size_t i = 0;
    while (!w.empty() && w[0] != '.') {
      char c = upper(w[0]);
      w.remove_prefix(1);
      if (c == '*') {
        while (i < width) fcb[at + i++] = '?';
      } else if (i < width) {
        fcb[at + i++] = static_cast<std::uint8_t>(c);
      }
    }
  };
  field(1, 8);
  if (!w.empty()) {
    w.remove_prefix(1);  // the '.'
    field(9, 3);
  }
}

void make_tail(std::uint8_t* t, const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    s += ' ';
    for (char c : w) s += upper(c);
  }
  if (s.size() > 127) s.resize(127);
  t[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(t + 1, s.data(), s.size());
  t[1 + s.size()] = 0;
}

CpmHost::CpmHost(Cpu& cpu, HostConsole& con, std::string drive)
    : cpu_(cpu), con_(con), drive_(std::move(drive)) {}

CpmHost::~CpmHost() {
  for (auto& [name, fd] : open_) ::close(fd);
  if (dirfd_ >= 0) ::close(dirfd_);
}

bool CpmHost::boot(const std::vector<std::string>& args, std::uint16_t start) {
  if (dirfd_ >= 0) ::close(dirfd_);
  dirfd_ = ::open(drive_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd_ < 0) {
    failure = "the drive folder " + drive_ + " does not open: " + std::strerror(errno);
    return false;
  }
  echo_ = !con_.echoes();
  waiting = false, line_n_ = 0;
  auto& m = cpu_.mem;
  std::uint16_t wboot = CPM_BIOS + 3;
  m[0] = JMP, m[1] = wboot & 0xFF, m[2] = wboot >> 8;
  m[3] = 0, m[4] = 0;  // I/O byte, current drive A:
  m[5] = JMP, m[6] = CPM_BDOS & 0xFF, m[7] = CPM_BDOS >> 8;
  m[CPM_BDOS] = OUT, m[CPM_BDOS + 1] = CPM_PORT, m[CPM_BDOS + 2] = RET;
  for (unsigned i = 0; i < kBiosEntries; i++) {
    unsigned at = CPM_BIOS + 3 * i;
    m[at] = OUT, m[at + 1] = CPM_PORT, m[at + 2] = RET;
  }
  // SPT, BSH, BLM, EXM, DSM, DRM, AL0, AL1, CKS, OFF: 2 KiB blocks, and a
  // directory of 512 entries in the first eight; a fixed disk, no check vector.
  const std::uint8_t dpb[15] = {
      64,   0, 4, 15, 0, (CPM_BLOCKS - 1) & 0xFF, (CPM_BLOCKS - 1) >> 8, 0xFF, 0x01, 0xFF,
      0x00, 0, 0, 0,  0};
  std::copy(std::begin(dpb), std::end(dpb), m.begin() + CPM_DPB);
  fill_alv();
  make_fcb(&m[CPM_FCB1], args.size() > 0 ? args[0] : "");
  make_fcb(&m[CPM_FCB2], args.size() > 1 ? args[1] : "");
  m[CPM_FCB1 + 32] = 0;  // CR of the first FCB
  make_tail(&m[CPM_TAIL], args);
  cpu_.regs.SP = CPM_BDOS - 2;
  m[CPM_BDOS - 2] = m[CPM_BDOS - 1] = 0;  // return to 0000H: warm boot
  cpu_.regs.PC = start;
  return true;
}

std::uint8_t CpmHost::in(std::uint8_t) { return 0xFF; }

void CpmHost::out(std::uint8_t port, std::uint8_t) {
  if (port != CPM_PORT) return;
  // PC is at the OUT or just after it: either way the entry it belongs to.
  unsigned pc = cpu_.regs.PC;
  waiting = false;
  if (pc - CPM_BDOS <= 2) {
    call_at_ = CPM_BDOS;
    bdos();
  } else if (pc >= CPM_BIOS && pc < CPM_BIOS + 3 * kBiosEntries) {
    unsigned entry = (pc - CPM_BIOS) / 3;
    call_at_ = static_cast<std::uint16_t>(CPM_BIOS + 3 * entry);
    bios(entry);
  }
}

void CpmHost::unsupported(const std::string& what) {
  auto& m = cpu_.mem;
  unsigned sp = cpu_.regs.SP;
  unsigned ret = m[sp] | m[(sp + 1) & 0xFFFF] << 8;
  char at[8];
  std::snprintf(at, sizeof at, "%04XH", (ret - 3) & 0xFFFF);
  failure = what + " is not supported (called at " + at + ")";
  cpu_.request_stop();
}

void CpmHost::console_out(std::uint8_t c) { con_.put(static_cast<char>(c)); }

int CpmHost::console_in() {
  int c = con_.get();
  waiting = c == HostConsole::NO_KEY;
  if (waiting) {
    // The OUT runs again with the key: a wait costs no time or instruction.
    cpu_.regs.PC = call_at_;
    cpu_.cycles -= static_cast<std::uint64_t>(tstates(cpu_.model(), OUT));
    cpu_.instructions--;
    cpu_.request_stop();
    return c;
  }
  if (c < 0 && interrupted()) ended = true, cpu_.request_stop();
  return c == '\n' ? '\r' : c;
}

// Function 10: the line typed, up to the buffer's size, its length after
// the size byte; backspace and DEL take back a character. A wait for a key
// keeps the characters so far, in the buffer and in line_n_.
void CpmHost::read_line(std::uint16_t buf) {
  auto& m = cpu_.mem;
  unsigned max = m[buf], n = std::exchange(line_n_, 0);
  for (;;) {
    int c = console_in();
    if (c == HostConsole::NO_KEY) {
      line_n_ = n;
      return;
    }
    if (c < 0 || c == '\r') break;
    if (c == 8 || c == 0x7F) {
      if (n > 0) {
        n--;
        if (echo_) con_.put("\b \b");
      }
      continue;
    }
    if (n < max) {
      m[(buf + 2 + n++) & 0xFFFF] = static_cast<std::uint8_t>(c);
      if (echo_) console_out(static_cast<std::uint8_t>(c));
    }
  }
  m[(buf + 1) & 0xFFFF] = static_cast<std::uint8_t>(n);
  if (echo_) console_out('\r');
}

void CpmHost::bios(unsigned entry) {
  Registers& r = cpu_.regs;
  switch (entry) {
    case 0:
    case 1: ended = true, cpu_.request_stop(); break;  // BOOT, WBOOT: the program is done
    case 2: r.A = con_.ready() ? 0xFF : 0x00; break;
    case 3: {
      int c = console_in();
      if (c == HostConsole::NO_KEY) break;
      r.A = static_cast<std::uint8_t>(c < 0 ? EOF_BYTE : c);
      break;
    }
    case 4: console_out(r.C); break;
    case 5: devices_->list(r.C); break;
    case 6: devices_->punch(r.C); break;
    case 7: {
      int c = devices_->reader();
      r.A = static_cast<std::uint8_t>(c < 0 ? EOF_BYTE : c);
      break;
    }
    case 15: r.A = 0xFF; break;  // LISTST: the list is always ready
    default: unsupported(std::string("BIOS ") + bios_names[entry]);
  }
}

void CpmHost::bdos() {
  Registers& r = cpu_.regs;
  auto& m = cpu_.mem;
  unsigned fn = r.C;
  std::uint16_t de = r.de();
  unsigned result = 0;  // A and L; a word for the functions that return one
  switch (fn) {
    case 0: ended = true, cpu_.request_stop(); return;
    case 1: {
      int c = console_in();
      if (c >= 0 && echo_) console_out(static_cast<std::uint8_t>(c));
      result = c < 0 ? EOF_BYTE : c;
      break;
    }
    case 2: console_out(r.E); break;
    case 3: {
      int c = devices_->reader();
      result = c < 0 ? EOF_BYTE : c & 0xFF;
      break;
    }
    case 4: devices_->punch(r.E); break;
    case 5: devices_->list(r.E); break;
    case 7: result = m[3]; break;  // the I/O byte: kept, the devices stay as they are
    case 8: m[3] = r.E; break;
    case 6:
      if (r.E == 0xFF)
        result = con_.ready() ? console_in() & 0xFF : 0;
      else if (r.E == 0xFE)
        result = con_.ready() ? 0xFF : 0;
      else
        console_out(r.E);
      break;
    case 9: {
      unsigned a = de, n = 0;
      std::string s;
      while (m[a] != '$' && n++ < 0x10000) s += static_cast<char>(m[a]), a = (a + 1) & 0xFFFF;
      con_.put(s);
      break;
    }
    case 10: read_line(de); break;
    case 11: result = con_.ready() ? 0xFF : 0; break;
    case 12: result = 0x0022; break;  // CP/M 2.2
    case 13: dma_ = CPM_TAIL; break;
    case 14: result = r.E == 0 ? 0 : 0xFF; break;
    case 24: result = 0x0001; break;  // only A: is on line
    case 25: result = 0; break;
    case 26: dma_ = de; break;
    case 27:
      fill_alv();
      result = CPM_ALV;
      break;
    case 28: break;              // write protect: accepted, not kept
    case 29: result = 0; break;  // no drive is read-only
    case 30:                     // set attributes: the file must exist
      result = matching(de).empty() ? 0xFF : 0;
      break;
    case 31: result = CPM_DPB; break;
    case 37:
    case 38:
    case 39: result = 0; break;  // reset, access, free drive: nothing to do
    case 32: result = 0; break;  // the user number is always 0
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 33:
    case 34:
    case 35:
    case 36:
    case 40: result = file_call(fn, de); break;
    default:
      unsupported("BDOS function " + std::to_string(fn) +
                  (fn < std::size(bdos_names) ? std::string(" (") + bdos_names[fn] + ")" : ""));
      return;
  }
  if (waiting) return;  // the call is made again when a key has come
  r.L = result & 0xFF, r.H = result >> 8;
  r.A = r.L, r.B = r.H;
}

// The host file a CP/M name maps to: the first in byte order of the
// folder's regular files whose name maps to it; "" for none.
std::string CpmHost::host_of(const std::string& name) {
  std::string found;
  int fd = ::dup(dirfd_);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    std::string h = e->d_name;
    if (cpm_name(h) != name || (!found.empty() && h > found)) continue;
    struct stat st;
    if (::fstatat(dirfd_, h.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      found = h;
  }
  ::closedir(d);
  return found;
}

std::vector<std::string> CpmHost::matching(std::uint16_t fcb) {
  std::uint8_t pattern[11];
  for (unsigned i = 0; i < 11; i++) pattern[i] = cpu_.mem[(fcb + 1 + i) & 0xFFFF];
  return matching(pattern);
}

std::vector<std::string> CpmHost::matching(const std::uint8_t* pattern) {
  std::vector<std::string> out;
  int fd = ::dup(dirfd_);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) ::close(fd);
    return out;
  }
  ::rewinddir(d);
  std::map<std::string, std::string> by_name;  // CP/M name -> first host name
  while (dirent* e = ::readdir(d)) {
    std::string h = e->d_name, n = cpm_name(h);
    if (n.empty() || !matches(n, pattern)) continue;
    struct stat st;
    if (::fstatat(dirfd_, h.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    auto [it, fresh] = by_name.emplace(n, h);
    if (!fresh && h < it->second) it->second = h;
  }
  ::closedir(d);
  for (auto& [n, h] : by_name) out.push_back(h);
  return out;
}

void CpmHost::fill_alv() {
  static const std::uint8_t all[11] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
  unsigned used = CPM_DIR_BLOCKS;
  for (const std::string& h : matching(all)) {
    struct stat st;
    if (::fstatat(dirfd_, h.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      used += static_cast<unsigned>(
          std::min<off_t>((st.st_size + CPM_BLOCK_SIZE - 1) / CPM_BLOCK_SIZE, CPM_BLOCKS));
    if (used >= CPM_BLOCKS) break;
  }
  used = std::min(used, CPM_BLOCKS);
  auto alv = cpu_.mem.begin() + CPM_ALV;
  std::fill(alv, alv + CPM_BLOCKS / 8, 0);
  for (unsigned b = 0; b < used; b++) alv[b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
}

int CpmHost::file_fd(const std::string& name) {
  auto it = open_.find(name);
  if (it != open_.end()) return it->second;
  std::string h = host_of(name);
  if (h.empty()) return -1;
  int fd = ::openat(dirfd_, h.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fd = ::openat(dirfd_, h.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) open_[name] = fd;
  return fd;
}

void CpmHost::put_dir_entry(const std::string& host) {
  auto& m = cpu_.mem;
  std::string n = cpm_name(host);
  struct stat st {};
  ::fstatat(dirfd_, host.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  unsigned records = static_cast<unsigned>((st.st_size + 127) / 128);
  unsigned last = records ? (records - 1) / 128 : 0;  // the last extent
  std::uint8_t e[128];
  std::memset(e, 0xE5, sizeof e);
  std::memset(e, 0, 32);
  std::memcpy(e + 1, n.data(), 11);
  e[12] = last & 31, e[14] = static_cast<std::uint8_t>(last >> 5);
  e[15] = static_cast<std::uint8_t>(records - last * 128);
  for (unsigned i = 0; i < 128; i++) m[(dma_ + i) & 0xFFFF] = e[i];
}

std::uint8_t CpmHost::file_call(unsigned fn, std::uint16_t fcb) {
  auto& m = cpu_.mem;
  auto at = [&](unsigned i) -> std::uint8_t& { return m[(fcb + i) & 0xFFFF]; };
  // The FCB's name without attribute bits; "" when it is no plain name.
  auto plain_name = [&](unsigned from) {
    std::string n(11, ' ');
    for (unsigned i = 0; i < 11; i++) n[i] = upper(static_cast<char>(at(from + i) & 0x7F));
    std::string b = n.substr(0, 8), t = n.substr(8);
    b.erase(b.find_last_not_of(' ') + 1);
    t.erase(t.find_last_not_of(' ') + 1);
    return cpm_name(t.empty() ? b : b + "." + t) == n ? n : std::string();
  };
  auto host_spelling = [](const std::string& n) {
    std::string h, t;
    for (int i = 0; i < 8 && n[i] != ' '; i++) h += static_cast<char>(std::tolower(n[i]));
    for (int i = 8; i < 11 && n[i] != ' '; i++) t += static_cast<char>(std::tolower(n[i]));
    return t.empty() ? h : h + "." + t;
  };
  bool other_drive = at(0) > 1 && at(0) != '?';
  auto record_of = [&] { return ((at(14) & 0x3Fu) * 32 + (at(12) & 0x1F)) * 128 + at(32); };
  auto set_record = [&](unsigned rec) {
    at(32) = rec & 127, at(12) = (rec >> 7) & 31, at(14) = static_cast<std::uint8_t>(rec >> 12);
  };
  auto size_of = [](int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return static_cast<unsigned>((st.st_size + 127) / 128);
  };
  auto set_rc = [&](int fd) {
    unsigned records = size_of(fd), first = (record_of() / 128) * 128;
    at(15) = static_cast<std::uint8_t>(records <= first ? 0 : std::min(128u, records - first));
  };
  // Reads record `rec` into the DMA buffer: 0, or 1 past the end.
  auto read_rec = [&](int fd, unsigned rec) -> std::uint8_t {
    std::uint8_t buf[128];
    ssize_t n = ::pread(fd, buf, 128, static_cast<off_t>(rec) * 128);
    if (n <= 0) return 1;
    std::memset(buf + n, EOF_BYTE, 128 - static_cast<std::size_t>(n));
    for (unsigned i = 0; i < 128; i++) m[(dma_ + i) & 0xFFFF] = buf[i];
    return 0;
  };
  auto write_rec = [&](int fd, unsigned rec) -> std::uint8_t {
    std::uint8_t buf[128];
    for (unsigned i = 0; i < 128; i++) buf[i] = m[(dma_ + i) & 0xFFFF];
    return ::pwrite(fd, buf, 128, static_cast<off_t>(rec) * 128) == 128 ? 0 : 2;
  };
  if (other_drive) return 0xFF;

  switch (fn) {
    case 17:  // search first: the matches, in name order, then search next
      search_ = matching(fcb);
      std::reverse(search_.begin(), search_.end());
      [[fallthrough]];
    case 18:
      if (search_.empty()) return 0xFF;
      put_dir_entry(search_.back());
      search_.pop_back();
      return 0;
    case 19: {  // delete every match
      std::vector<std::string> hs = matching(fcb);
      for (const std::string& h : hs) {
        auto it = open_.find(cpm_name(h));
        if (it != open_.end()) ::close(it->second), open_.erase(it);
        ::unlinkat(dirfd_, h.c_str(), 0);
      }
      return hs.empty() ? 0xFF : 0;
    }
    default: break;
  }
  std::string name = plain_name(1);
  if (name.empty()) return 0xFF;  // wildcards or characters no CP/M name holds
  switch (fn) {
    case 15: {  // open
      int fd = file_fd(name);
      if (fd < 0) return 0xFF;
      at(13) = 0, at(14) = 0;
      set_rc(fd);
      return 0;
    }
    case 16: {  // close
      auto it = open_.find(name);
      if (it != open_.end()) ::close(it->second), open_.erase(it);
      return host_of(name).empty() ? 0xFF : 0;
    }
    case 20:
    case 21: {  // read, write sequential
      int fd = file_fd(name);
      if (fd < 0) return fn == 20 ? 1 : 2;
      unsigned rec = record_of();
      std::uint8_t e = fn == 20 ? read_rec(fd, rec) : write_rec(fd, rec);
      if (e == 0) set_record(rec + 1);
      set_rc(fd);
      return e;
    }
    case 22: {  // make
      std::string h = host_of(name);
      if (h.empty()) h = host_spelling(name);
      auto it = open_.find(name);
      if (it != open_.end()) ::close(it->second), open_.erase(it);
      int fd =
          ::openat(dirfd_, h.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) return 0xFF;
      open_[name] = fd;
      at(12) = at(13) = at(14) = at(15) = 0, at(32) = 0;
      return 0;
    }
    case 23: {  // rename to the name at FCB+16
      std::string to = plain_name(17), h = host_of(name);
      if (to.empty() || h.empty() || !host_of(to).empty()) return 0xFF;
      auto it = open_.find(name);
      if (it != open_.end()) ::close(it->second), open_.erase(it);
      return ::renameat(dirfd_, h.c_str(), dirfd_, host_spelling(to).c_str()) == 0 ? 0 : 0xFF;
    }
    case 33:
    case 34:
    case 40: {  // read, write random (with zero fill: the host's files have no holes to fill)
      int fd = file_fd(name);
      if (fd < 0) return fn == 33 ? 4 : 5;
      if (at(35) != 0) return 6;  // past the largest file
      unsigned rec = at(33) | at(34) << 8;
      std::uint8_t e = fn == 33 ? read_rec(fd, rec) : write_rec(fd, rec);
      set_record(rec);
      set_rc(fd);
      return e;
    }
    case 35: {  // file size in records, into R0-R2
      int fd = file_fd(name);
      if (fd < 0) return 0xFF;
      unsigned n = size_of(fd);
      at(33) = n & 0xFF, at(34) = (n >> 8) & 0xFF, at(35) = static_cast<std::uint8_t>(n >> 16);
      return 0;
    }
    case 36: {  // set random record from the sequential position
      unsigned rec = record_of();
      at(33) = rec & 0xFF, at(34) = (rec >> 8) & 0xFF,
      at(35) = static_cast<std::uint8_t>(rec >> 16);
      return 0;
    }
  }
  return 0xFF;
}

FileDevices::~FileDevices() {
  flush();
  for (std::FILE* f : {reader_, punch_, list_})
    if (f) std::fclose(f);
}

std::string FileDevices::open(const std::string& reader, const std::string& punch,
                              const std::string& list) {
  struct Row {
    const std::string& name;
    std::FILE*& file;
    const char* mode;
    const char* what;
  } rows[] = {{reader, reader_, "rb", "reader file"},
              {punch, punch_, "wb", "punch file"},
              {list, list_, "wb", "list file"}};
  for (const Row& r : rows) {
    if (r.name.empty()) continue;
    r.file = std::fopen(r.name.c_str(), r.mode);
    int err = errno;
    struct stat st;
    if (r.file && ::fstat(::fileno(r.file), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    if (!r.file || err == EISDIR)
      return std::string("the ") + r.what + " " + r.name + " does not open: " + std::strerror(err);
  }
  punch_name_ = punch, list_name_ = list;
  return "";
}

int FileDevices::reader() { return reader_ ? std::getc(reader_) : -1; }

void FileDevices::fail(const char* what, const std::string& name) {
  if (failure_.empty())
    failure_ = std::string("cannot write the ") + what + " " + name + ": " + std::strerror(errno);
  failed_ = true;
}

void FileDevices::punch(std::uint8_t c) {
  if (punch_ && !failed_ && std::putc(c, punch_) == EOF) fail("punch file", punch_name_);
}

void FileDevices::list(std::uint8_t c) {
  if (list_) {
    if (!failed_ && std::putc(c, list_) == EOF) fail("list file", list_name_);
    return;
  }
  line_ += static_cast<char>(c);
  if (c == '\n' || line_.size() >= 4096) flush();
}

bool FileDevices::flush() {
  if (!line_.empty()) {
    con_.flush();
    std::size_t at = 0;
    while (at < line_.size()) {
      ssize_t n = ::write(2, line_.data() + at, line_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // standard error is the last resort: nothing to tell
      at += static_cast<std::size_t>(n);
    }
    err_mid_ = line_.back() != '\n';
    line_.clear();
  }
  if (punch_ && !failed_ && std::fflush(punch_) != 0) fail("punch file", punch_name_);
  if (list_ && !failed_ && std::fflush(list_) != 0) fail("list file", list_name_);
  return !failed_;
}

}  // namespace morvik::sim
