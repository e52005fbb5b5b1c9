/*
 * Runs the assembler in memory for the tests and turns its outputs into values they can compare. A
 * source goes in as test.asm beside its includes, and the listing and HEX text come back in a
 * Result, from which other helpers pick error letters and data bytes. Statement skips the full run
 * and sets up an assembler by hand on one piece of text.
 */
#include "support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "morvik.h"

namespace morvik::test {

Result assemble(std::string_view source, const std::map<std::string, std::string>& includes) {
  return assemble_with({}, source, includes);
}

Result assemble_with(const std::vector<std::string>& options, std::string_view source,
                     const std::map<std::string, std::string>& includes) {
  Request req;
  req.files = includes;
  req.files["test.asm"] = std::string(source);
  req.args = options;
  for (const char* a : {"-l", "test.lst", "-o", "test.hex", "test.asm"}) req.args.push_back(a);
  morvik::Result run = morvik::assemble(req);
  Result r;
  r.status = run.status;
  r.out = std::move(run.console);
  // Indexing the map gives an empty string for an output that was not written.
  r.lst = std::move(run.outputs["test.lst"]);
  r.hex = std::move(run.outputs["test.hex"]);
  return r;
}

static int hexval(const std::string& s, std::size_t at) {
  return std::stoi(s.substr(at, 2), nullptr, 16);
}

std::vector<int> object_bytes(std::string_view source) { return hex_bytes(assemble(source).hex); }

std::vector<int> hex_bytes(const std::string& hex) {
  std::vector<int> out;
  std::size_t pos = 0;
  while (pos < hex.size()) {
    std::size_t end = hex.find('\n', pos);
    if (end == std::string::npos) end = hex.size();
    std::string rec = hex.substr(pos, end - pos);
    pos = end + 1;
    // Eleven characters are the least a record can have: colon, count, address, type and checksum.
    if (rec.size() < 11 || rec[0] != ':') throw std::runtime_error("bad record: " + rec);
    int n = hexval(rec, 1);
    // Only type 00 carries data, so the end record adds nothing. In ":03000000C300003A" the count
    // is 3, and the pairs at 9, 11 and 13 give C3, 00, 00.
    if (hexval(rec, 7) != 0) continue;
    for (int i = 0; i < n; i++) out.push_back(hexval(rec, 9 + 2 * i));
  }
  return out;
}

std::string error_letters(const Result& r) {
  std::string letters;
  std::size_t pos = 0;
  while (pos < r.lst.size()) {
    std::size_t end = r.lst.find('\n', pos);
    if (end == std::string::npos) end = r.lst.size();
    char c = r.lst[pos];
    // Two blanks must follow the letter, which keeps out text such as "1 Error(s)", whose third
    // character is E.
    if (end > pos && c != ' ' && c != '\f' && r.lst.compare(pos, 2, "  ") != 0 && end - pos >= 3 &&
        r.lst[pos + 1] == ' ' && r.lst[pos + 2] == ' ')
      letters.push_back(c);
    pos = end + 1;
  }
  return letters;
}

// The assembler is built on fs and con, so both must stay declared before it. The source and pass
// are set before newline() runs.
Statement::Statement(std::string_view text, int pass) : as(fs, con) {
  con.capture = &console_text;
  as.inputs.emplace_back();
  as.inputs[0].src = SourceFile::from_memory(std::string(text));
  as.source = as.inputs[0].src.get();
  as.pass = pass;
  as.errcode = ' ';
  as.newline();
}

// Writes the node directly, so defining a name again overwrites its value and attributes.
void Statement::define(const std::string& name, u16 value, bool pending) {
  SYMBOL* sp = as.symbols.new_symbol(name);
  sp->attr = pending ? (SYM_PENDING | KIND_VALUE) : KIND_VALUE;
  sp->valu = value;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The option heads of the manual page's OPTIONS section, roff escapes
// removed: the line after each ".TP".
std::vector<std::string> man_page_options(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> heads;
  std::string line;
  bool in_options = false, after_tp = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      in_options = line == ".SH OPTIONS";
      continue;
    }
    if (!in_options) continue;
    if (after_tp) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); i++) {
        // A font change takes three characters, so "\fB\-u\fR" comes out as "-u".
        if (line.compare(i, 2, "\\f") == 0 && i + 2 < line.size()) {
          i += 2;  // a font change
        } else if (line.compare(i, 2, "\\-") == 0) {
          plain += '-';
          i++;
        } else {
          plain += line[i];
        }
      }
      heads.push_back(plain);
    }
    // Set after the head is taken, so the flag applies to the next line.
    after_tp = line == ".TP";
  }
  return heads;
}

}  // namespace morvik::test
