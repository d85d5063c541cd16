// A minimal reader of ELF shared objects for tests: the defined symbols of the dynamic
// symbol table, and the bytes of a named section.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cfxtest {

class ElfFile {
 public:
  explicit ElfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < EI_NIDENT || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) {
      throw std::runtime_error(path + " is not an ELF file");
    }
    if (bytes_[EI_CLASS] != ELFCLASS64) throw std::runtime_error(path + " is not 64-bit ELF");
    header_ = Read<Elf64_Ehdr>(0);
  }

  // Names of the symbols that the dynamic symbol table defines with global, weak or
  // unique binding: what the library exports.
  std::vector<std::string> ExportedSymbols() const {
    const std::optional<Elf64_Shdr> symbols = FindSection(".dynsym");
    if (!symbols) return {};
    const Elf64_Shdr names = SectionAt(symbols->sh_link);
    std::vector<std::string> exported;
    for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols->sh_size;
         offset += sizeof(Elf64_Sym)) {
      const Elf64_Sym symbol = Read<Elf64_Sym>(symbols->sh_offset + offset);
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      exported.push_back(StringAt(names.sh_offset + symbol.st_name));
    }
    return exported;
  }

  // The contents of the section with that name, if there is one.
  std::optional<std::string> SectionContents(const std::string& name) const {
    const std::optional<Elf64_Shdr> section = FindSection(name);
    if (!section) return std::nullopt;
    Check(section->sh_offset, section->sh_size);
    return std::string(&bytes_[section->sh_offset], section->sh_size);
  }

 private:
  template <typename T>
  T Read(std::size_t offset) const {
    Check(offset, sizeof(T));
    T value;
    std::memcpy(&value, &bytes_[offset], sizeof value);
    return value;
  }

  void Check(std::size_t offset, std::size_t size) const {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      throw std::runtime_error("ELF file truncated");
    }
  }

  Elf64_Shdr SectionAt(std::size_t index) const {
    return Read<Elf64_Shdr>(header_.e_shoff + index * header_.e_shentsize);
  }

  std::string StringAt(std::size_t offset) const {
    Check(offset, 1);
    const void* end = std::memchr(&bytes_[offset], '\0', bytes_.size() - offset);
    if (end == nullptr) throw std::runtime_error("ELF string unterminated");
    return std::string(&bytes_[offset], static_cast<const char*>(end));
  }

  std::optional<Elf64_Shdr> FindSection(const std::string& name) const {
    const Elf64_Shdr names = SectionAt(header_.e_shstrndx);
    for (std::size_t i = 0; i < header_.e_shnum; ++i) {
      const Elf64_Shdr section = SectionAt(i);
      if (StringAt(names.sh_offset + section.sh_name) == name) return section;
    }
    return std::nullopt;
  }

  std::vector<char> bytes_;
  Elf64_Ehdr header_;
};

}  // namespace cfxtest
