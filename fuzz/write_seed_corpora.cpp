// Writes the seed corpora of the fuzz targets from the number-string corpus (lines of
// "HALF FLOAT DOUBLE TEXT"):
//   <out>/parse_cell_value/      each distinct TEXT, and run-length seeds of long texts
//   <out>/format_result_number/  each distinct DOUBLE as its 8 bytes, and the special
//                                values and boundaries of the result text
//   <out>/tag_call/              calls of both tags over columns of corpus texts, with
//                                attributes missing, debug output and faults
// Usage: write_seed_corpora <number-strings folder> <out folder>. A missing corpus
// folder leaves only the built-in seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Line {
  std::uint64_t double_bits;
  std::string text;
};

std::vector<Line> ReadCorpus(const fs::path& folder) {
  std::vector<Line> lines;
  if (!fs::is_directory(folder)) {
    std::cerr << "write_seed_corpora: no corpus at " << folder << "; built-in seeds only\n";
    return lines;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string half, single, double_hex, text;
    std::string raw;
    while (std::getline(in, raw)) {
      std::istringstream fields(raw);
      if (!(fields >> half >> single >> double_hex >> text)) continue;
      lines.push_back({std::stoull(double_hex, nullptr, 16), text});
    }
  }
  return lines;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DoubleBytes(std::uint64_t bits) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
  return bytes;
}

fs::path FreshFolder(const fs::path& out, const char* name) {
  const fs::path folder = out / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_seed_corpora <number-strings folder> <out folder>\n";
    return 2;
  }
  const std::vector<Line> corpus = ReadCorpus(argv[1]);
  const fs::path out = argv[2];

  // Cell texts.
  const fs::path parse = FreshFolder(out, "parse_cell_value");
  std::set<std::string> texts;
  for (const Line& line : corpus) texts.insert(line.text);
  for (const char* text :
       {"", " \t-17.25", "+.5e-2", "5.", "1,000", "0x1A", "1e+-5", "-0.0e-7", "9007199254740995",
        "7e22", "832619456430224.812502", "1E5201x", "2.4703282292062328e-324", "1d999",
        "\xa0"
        "7"}) {
    texts.insert(text);
  }
  // Run-length seeds (see parse_cell_value_fuzzer.cpp): a run of B repeated
  // 1 + 64 x count times. They start the search at the scan's limits: a million digits
  // before and after the point, a million zeros before the first digit, an exponent of
  // a hundred thousand digits.
  const auto run = [](char byte, unsigned count) {
    return std::string{byte, static_cast<char>(count >> 8), static_cast<char>(count & 0xff)};
  };
  const std::string mark = "\xfe";
  for (const std::string& program : {
           mark + run('7', 15625) + run('.', 0) + run('3', 200) + "e-",
           mark + run('0', 0) + run('.', 0) + run('0', 15625) + run('1', 0) + "e+1000000",
           mark + run('1', 0) + run('e', 0) + run('9', 1600),
           mark + run('9', 15626) + "e-" + run('9', 80),
           mark + run(' ', 100) + run('-', 0) + run('0', 16000) + run('5', 0) + "d-",
       }) {
    texts.insert(program);
  }
  int count = 0;
  for (const std::string& text : texts) WriteFile(parse / std::to_string(count++), text);

  // Doubles.
  const fs::path format = FreshFolder(out, "format_result_number");
  std::set<std::uint64_t> doubles;
  for (const Line& line : corpus) doubles.insert(line.double_bits);
  for (std::uint64_t bits : {
           0x0000000000000000ull, 0x8000000000000000ull,                         // zeros
           0x7ff0000000000000ull, 0xfff0000000000000ull,                         // infinities
           0xfff8000000000000ull, 0x7ff8000000000000ull, 0xfff8000000000123ull,  // NaNs
           0x0000000000000001ull, 0xffefffffffffffffull,  // smallest subnormal, most negative
           0x3fb999999999999aull, 0x3fb9999999999999ull,  // 0.1 and just below
           0x4202a05f20000000ull, 0x4202a05f1fffffffull,  // 10^10 and just below
           0x41cdcd6500000000ull, 0x41cdcd64ffffffffull,  // 10^9 and just below
       }) {
    doubles.insert(bits);
  }
  count = 0;
  for (std::uint64_t bits : doubles) WriteFile(format / std::to_string(count++), DoubleBytes(bits));

  // Tag calls: columns of up to eight corpus texts, both tags, a few header shapes.
  const fs::path tag = FreshFolder(out, "tag_call");
  const unsigned char headers[][4] = {
      {0x17, 0, 0, 0x00},     // all present, CFX_Moments, debug on, one column named by index
      {0x0f, 0, 0, 0x01},     // CFX_Spread, two columns
      {0x37, 0, 0x55, 0x06},  // debug answers alternate, three columns, COLUMN names the 2nd
      {0x57, 7, 0, 0x00},     // a server exception at operation 8
      {0xdf, 12, 0, 0x00},    // std::bad_alloc at operation 13, CFX_Spread
      {0x16, 0, 0, 0x00},     // no VARIABLE
      {0x07, 0, 0, 0x1c},     // COLUMN from its own field, probably unknown
  };
  const std::size_t per_call = 8;
  const std::size_t calls = corpus.empty() ? 1 : (corpus.size() + per_call - 1) / per_call;
  const std::size_t kMaxTagSeeds = 400;
  const std::size_t step = calls > kMaxTagSeeds ? calls / kMaxTagSeeds : 1;
  count = 0;
  for (std::size_t call = 0; call < calls; call += step) {
    const unsigned char* header = headers[count % (sizeof headers / sizeof headers[0])];
    std::string seed(reinterpret_cast<const char*>(header), 4);
    // VARIABLE, COLUMN, then one name per column (the count is in header byte 3).
    seed += "stats\nPRICE";
    const char* const names[] = {"PRICE", "ID", "X", "Y"};
    for (int column = 0; column <= (header[3] & 0x03); ++column)
      seed += "\n" + std::string(names[column]);
    for (std::size_t i = call * per_call; i < (call + 1) * per_call && i < corpus.size(); ++i) {
      seed += "\n" + corpus[i].text;
      if (i % 3 == 0) seed += "\n";  // an empty cell now and then
    }
    if (corpus.empty()) seed += "\n10\n20\n\n30";
    WriteFile(tag / std::to_string(count++), seed);
  }
  std::cout << "write_seed_corpora: " << texts.size() << " texts, " << doubles.size()
            << " doubles, " << count << " tag calls\n";
  return 0;
}
