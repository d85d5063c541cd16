// The symbols a shared library exports, read from its file: the defined global and
// weak entries of its ELF dynamic symbol table. Linux only.
#pragma once

#include <string>
#include <vector>

namespace cfxstandin {

// The exported names, in the table's order; false with why in error when the file is
// not an ELF shared object that can be read.
bool ReadExportedSymbols(const std::string& path, std::vector<std::string>& names,
                         std::string& error);

}  // namespace cfxstandin
