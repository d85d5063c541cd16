/*
 * Lists the names a shared library defines for others by reading its ELF file as plain bytes,
 * without loading it. The whole file is held in a string, the identification bytes are checked,
 * and one template then walks the section headers to the dynamic symbol table for either word
 * size. Offsets come from the file itself, so reads of its structures go through ReadAt.
 */
#include "export_table.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace cfxstandin {
namespace {

template <typename T>
bool ReadAt(const std::string& file, std::size_t offset, T& value) {
  // The offset is compared first, so the subtraction cannot wrap; copying with memcpy avoids any
  // need for alignment in the file's bytes.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return true;
}

// Reads the dynamic symbol table of a file of one word size.
template <typename Header, typename Section, typename Symbol,
          unsigned char (*BindOf)(unsigned char)>
bool ReadTable(const std::string& file, std::vector<std::string>& names, std::string& error) {
  Header header;
  if (!ReadAt(file, 0, header)) {
    error = "the ELF header is cut short";
    return false;
  }
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Section section;
    if (!ReadAt(file, header.e_shoff + i * header.e_shentsize, section)) break;
    if (section.sh_type != SHT_DYNSYM || section.sh_entsize == 0) continue;
    Section strings;
    if (!ReadAt(file, header.e_shoff + section.sh_link * header.e_shentsize, strings)) break;
    // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at 1.
    for (std::size_t k = 1; k < section.sh_size / section.sh_entsize; ++k) {
      Symbol symbol;
      if (!ReadAt(file, section.sh_offset + k * section.sh_entsize, symbol)) break;
      const unsigned bind = BindOf(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF ||
          (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) {
        continue;
      }
      const std::size_t at = strings.sh_offset + symbol.st_name;
      if (at >= file.size()) continue;
      const char* name = file.data() + at;
      // The length is capped at the end of the file, as a name there may lack its terminator.
      names.emplace_back(name, strnlen(name, file.size() - at));
    }
    return true;
  }
  error = "the file has no dynamic symbol table";
  return false;
}

unsigned char Bind32(unsigned char info) {
  return ELF32_ST_BIND(info);
}
unsigned char Bind64(unsigned char info) {
  return ELF64_ST_BIND(info);
}

}  // namespace

bool ReadExportedSymbols(const std::string& path, std::vector<std::string>& names,
                         std::string& error) {
  names.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // At least EI_NIDENT bytes must be there before the class and byte order are indexed below.
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    error = path + " is not an ELF file";
    return false;
  }
  if (file[EI_DATA] != ELFDATA2LSB && file[EI_DATA] != ELFDATA2MSB) {
    error = "unknown byte order";
    return false;
  }
  // The headers are copied straight into structs without swapping bytes, so only the machine's own
  // order can be read.
  const bool native = (file[EI_DATA] == ELFDATA2LSB) == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  if (!native) {
    error = "the file is for a machine of the other byte order";
    return false;
  }
  if (file[EI_CLASS] == ELFCLASS64) {
    return ReadTable<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64>(file, names, error);
  }
  return ReadTable<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32>(file, names, error);
}

}  // namespace cfxstandin
