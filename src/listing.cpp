// The listing writer: one line per statement (error letter, address, four
// byte columns, the source text from column 25), continuation lines for
// further bytes, page breaks with the title, the error count before the
// final END, and the symbol table in rows of four.
#include <array>
#include <cstring>

#include "morvik.h"

namespace morvik {

namespace {
constexpr char kBlankHead[25] = "                        ";
}  // namespace

// The page step, after every listed line.
void Assembler::check_page() {
  if (pagelen != 0) {
    listleft--;
    if (listleft == 0) eject = 1;
  }
  if (eject) {
    eject = 0;
    listleft = pagelen;
    list->put('\f');
    if (!title.empty()) {
      listleft -= 2;
      list->write(title);
      list->write("\n\n");
    }
  }
}

void Assembler::lputs() {
  if (!list || !liston) return;
  if (stmt_exp && exp_listing != EXP_ALL && (exp_listing == EXP_NONE || !bytes) && errcode == ' ')
    return;
  std::size_t left = bytes;
  std::size_t next = 0;
  for (;;) {
    // Columns 1-24: the letter, the address and four byte columns.
    char head[24];
    std::memcpy(head, kBlankHead, 24);
    head[0] = errcode;
    if (stmt_exp && next == 0) head[23] = '+';  // an expansion line (not its continuations)
    if (listhex) {
      put_hex4(head + 3, address, hex_lower);
      std::size_t k = left < 4 ? left : 4;
      for (std::size_t i = 0; i < k; i++) put_hex2(head + 10 + 3 * i, obj[next + i], hex_lower);
      next += k;
      left -= k;
      address = static_cast<u16>(address + k);
    }
    list->write(std::string_view(head, sizeof head));
    list->write(lline);
    if (cur.lline_nl) list->put('\n');
    lline = "\n";  // continuation lines carry no text
    cur.lline_nl = 0;
    if (pagelen != 0 || eject) check_page();
    if (list->error()) fatal_error(FATAL_DISK_FULL);
    if (!(listhex && left)) break;
  }
}

void Assembler::lerror() {
  if (errors != 0 && list) list->write(std::to_string(errors) + " Error(s)\n");
}

// Four entries a row, each the value, two blanks and the name padded to
// ten, with four blanks between entries; the last row is ended by lclose.
void Assembler::make_table() {
  listed = symbols.sorted();
  table.clear();
  value_at.clear();
  row_end.clear();
  for (std::size_t i = 0; i < listed.size(); i++) {
    std::string_view name = listed[i]->sname;
    value_at.push_back(table.size());
    table.append("      ");
    table.append(name);
    if (name.size() < 10) table.append(10 - name.size(), ' ');
    if ((i + 1) % SYMBOLS_PER_ROW != 0) {
      table.append("    ");
    } else {
      table.push_back('\n');
      row_end.push_back(table.size());
    }
  }
}

void Assembler::list_sym() {
  sorter.wait();
  for (std::size_t i = 0; i < listed.size(); i++)
    put_hex4(&table[value_at[i]], listed[i]->valu, hex_lower);
  std::string_view text = table;
  std::size_t from = 0;
  for (std::size_t end : row_end) {
    list->write(text.substr(from, end - from));
    from = end;
    if (from < text.size()) check_page();  // long tables are paged too
  }
  list->write(text.substr(from));
  col = static_cast<int>(listed.size() % SYMBOLS_PER_ROW);
}

void Assembler::lclose() {
  if (!list) return;
  // The page break that END asks for follows its line; with the listing
  // switched off there is no such line, and no break inside the table.
  eject = 0;
  if (!symbols.empty()) {
    list_sym();
    if (col != 0) list->put('\n');
  }
  list->put('\f');
  list = nullptr;
  close_target(OUT_LISTING);
}

}  // namespace morvik
