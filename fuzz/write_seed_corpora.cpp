// Writes the seed corpora of the fuzz targets from the number-string corpus (lines of
// "HALF FLOAT DOUBLE TEXT"):
//   <out>/parse_cell_value/      each distinct TEXT, and run-length seeds of long texts
//   <out>/format_result_number/  each distinct DOUBLE as its 8 bytes, and the special
//                                values and boundaries of the result text
//   <out>/tag_call/              calls of both tags over columns of corpus texts, with
//                                attributes missing, debug output, faults and a host
//                                that misbehaves
//   <out>/runner_input/          CSV texts of each form the runner reads or refuses, and
//                                SQL statements, with attribute arguments
// Usage: write_seed_corpora <number-strings folder> <out folder>. A missing corpus
// folder leaves only the built-in seeds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "support/number_strings.h"

namespace fs = std::filesystem;

namespace {

using Line = cfxtest::NumberString;

std::vector<Line> ReadCorpus(const fs::path& folder) {
  if (!fs::is_directory(folder)) {
    std::cerr << "write_seed_corpora: no corpus at " << folder << "; built-in seeds only\n";
    return {};
  }
  return cfxtest::ReadNumberStrings(folder);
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

  // Tag calls (see tag_call_fuzzer.cpp): columns of up to eight corpus texts, both
  // tags, and a header for each way the host may act: faults of each kind, report
  // calls that return, changing row counts, null answers, names in other cases.
  const fs::path tag = FreshFolder(out, "tag_call");
  const std::vector<std::vector<unsigned char>> headers = {
      {0x17, 0x00, 0x00, 0x01},  // all present, CFX_Moments, debug on, two columns
      {0x0f, 0x00, 0x00, 0x01},  // CFX_Spread
      {0x37, 0x00, 0x55, 0x12},  // debug answers alternate, three columns, COLUMN the 2nd
      {0x17, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 7, 0},              // the server's exception at 8
      {0x1f, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 12, 1, 0, 1},       // std::bad_alloc, then again
      {0x16, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 1, 2},              // no VARIABLE; its report fails
      {0x16, 0x0c, 0x00, 0x00, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0},  // and the retry fails
      {0x16, 0x01, 0x00, 0x00},                                   // ThrowException returns
      {0x17, 0x06, 0x00, 0x01, 0, 0, 0, 0, 0, 9, 0},              // ReThrowException returns
      {0x17, 0x00, 0x00, 0x01, 1, 2, 255},                        // row count: 2, then INT_MAX
      {0x17, 0x00, 0x00, 0x01, 2, 3, 1, 3, 3},                    // row count: 3, 1, 3, 3
      {0xd7, 0x00, 0x00, 0x01},                                   // null cells and column set
      {0x57, 0x00, 0x00, 0x01},                                   // null cells only
      {0x17, 0xe4, 0x00, 0x01, 0, 0, 0, 0, 0, 20, 0},             // names in other cases, a fault
      {0x07, 0x00, 0x00, 0xf7},                                   // COLUMN's own field, 8 columns
  };
  const std::size_t per_call = 8;
  const std::size_t calls = corpus.empty() ? 1 : (corpus.size() + per_call - 1) / per_call;
  const std::size_t kMaxTagSeeds = 400;
  const std::size_t step = calls > kMaxTagSeeds ? calls / kMaxTagSeeds : 1;
  const char separator = '\x1f';
  count = 0;
  for (std::size_t call = 0; call < calls; call += step) {
    const std::vector<unsigned char>& header = headers[count % headers.size()];
    std::string seed(header.begin(), header.end());
    seed.resize(15, '\0');
    // VARIABLE, COLUMN, then one name per column (the count is in header byte 3).
    seed += std::string("stats") + separator + "PRICE";
    const char* const names[] = {"PRICE", "ID", "X", "Y"};
    for (int column = 0; column <= (header[3] & 0x0f); ++column) {
      seed += separator + std::string(column < 4 ? names[column] : "Z\nW");
    }
    for (std::size_t i = call * per_call; i < (call + 1) * per_call && i < corpus.size(); ++i) {
      seed += separator + corpus[i].text;
      if (i % 3 == 0) seed += separator;                         // a null cell now and then
      if (i % 5 == 0) seed += separator + std::string(1, '\0');  // and an empty text
      if (i % 7 == 0) seed += separator + std::string("1\r\n2");
    }
    if (corpus.empty()) {
      for (const char* cell : {"10", "20", "", "30"}) seed += separator + std::string(cell);
    }
    WriteFile(tag / std::to_string(count++), seed);
  }
  // Runner input (see runner_input_fuzzer.cpp): two header bytes, the attribute
  // arguments, then the CSV or SQL text.
  const fs::path runner = FreshFolder(out, "runner_input");
  struct RunnerSeed {
    unsigned char flags;  // bit 0 SQL, 1 --debug, 2-4 the delimiter, 5-6 null markers, 7 json
    std::vector<std::string> attributes;  // the null markers first
    std::string body;
    unsigned char options = 0;  // of the second byte: bit 3 --no-header, 4-5 --skip-lines
  };
  const std::vector<std::string> typical = {"VARIABLE=stats", "COLUMN=PRICE"};
  // 7 repeated 1 + 4096 x 255 times; and after a 7-byte header line, blanks up to the
  // last byte of the runner's first 1 MiB read block, so that a CR LF stands across it.
  const std::string long_field = "\xff\x37\xff";
  const std::string to_block_end = "\xff\x20\xff" + std::string(4087, ' ');
  const std::vector<RunnerSeed> runner_seeds = {
      {0x02, typical, "PRICE\n10\n20\n\n\"\"\n30\n"},
      {0x00, typical, "ID,PRICE\r\n1,10\r\n2,\r\n3,\"30\"\r\n"},
      {0x00, {"variable=s", "column=price"}, "\xEF\xBB\xBFPRICE,\"a,b\"\n\"1\"\"2\",\"x\ny\"\n"},
      {0x00, typical, "PRICE\r1\r2\r\r3"},
      {0x00, typical, "PRICE, PRICE,price\n1,2,3\n"},
      {0x00, typical, "PRICE\n\"1\n"},     // unterminated
      {0x00, typical, "PRICE\r\"1\r"},     // and ended by a lone CR
      {0x00, typical, "a,PRICE\n1\n"},     // ragged
      {0x00, typical, "PRICE\na\"b\n"},    // a quote in an unquoted field
      {0x00, typical, "PRICE\n\"a\"b\n"},  // text after the closing quote
      {0x00, typical, "\n\n"},             // no header
      {0x00, typical, "PRICE\n" + long_field + "\n1\n"},
      {0x00, {"VARIABLE=a=b", "COLUMN=PRICE", "QUERY=q"}, "PRICE\n1e999\n-1e999\n"},
      {0x00, {"COLUMN=PRICE", "column=x"}, "PRICE\n1\n"},  // given twice
      {0x00, {"=x", "COLUMN"}, "PRICE\n1\n"},              // not NAME=VALUE
      {0x01, {"VARIABLE=stats", "COLUMN=x"}, "SELECT x FROM t"},
      {0x03, typical, "SELECT x AS PRICE FROM t ORDER BY n"},
      {0x01, {"VARIABLE=s", "COLUMN=x"}, "SELECT * FROM \"Odd Name\""},
      {0x01, {"VARIABLE=s", "COLUMN=price"}, "SELECT price FROM v; -- all rows"},
      {0x01, {"VARIABLE=s", "COLUMN=b"}, "SELECT b FROM t"},
      {0x01, {"VARIABLE=s", "COLUMN=n"}, "SELECT n, s AS N FROM t"},
      {0x01, typical, "SELECT 1 AS PRICE; SELECT 2"},
      {0x01, typical, "INSERT INTO t VALUES (1, 1, '1', NULL)"},
      {0x01, typical, "PRAGMA user_version = 5"},
      {0x01, typical,
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) "
       "SELECT i AS PRICE FROM c"},
      {0x01, typical, "SELECT CAST(x AS TEXT) AS PRICE, zeroblob(4) FROM t"},
      {0x01, typical, "VACUUM INTO 'copy.db'"},
      {0x01, typical, "ATTACH 'other.db' AS o"},
      {0x01, typical, "SELECT 1 AS PRICE; /* one */ ; -- two"},
      {0x01, typical, ""},
      {0x01, {"VARIABLE=s", "COLUMN=s"}, "SELECT s FROM u"},  // a text with a NUL byte
      {0x01, {"VARIABLE=s", "COLUMN=r"}, "SELECT r FROM u WHERE r < 0"},
      {0x21, {"NA", "VARIABLE=s", "COLUMN=s"}, "SELECT s FROM t"},
      {0x04, typical, "ID;PRICE\n1;2,5\n"},         // --delimiter ';'
      {0x08, typical, "ID\tPRICE\n1\t\"a\tb\"\n"},  // --tsv
      {0x1c, typical,
       "ID\xe9"
       "PRICE\n1\xe9"
       "2\n"},  // a high byte
      {0x40, {"NA", "-", "VARIABLE=s", "COLUMN=PRICE"}, "PRICE\nNA\n\"NA\"\n-\n5\n"},
      {0x20, {"", "VARIABLE=s", "COLUMN=PRICE"}, "PRICE\n\"\"\n1\n"},  // --null ''
      {0x80, typical, "PRICE\n1\n\xff\xfe\n"},                         // --format json
      {0x00, typical, std::string("PRICE\n1\0009\n", 9)},              // a NUL in a field
      {0x00, typical, std::string("PRI\0CE\n1\n", 9)},                 // and in the header
      {0x00, typical, "ID,PRICE\n\"1\n2\",\n3\n"},  // ragged after a quoted break
      {0x00, typical, "PRICE\r\n" + to_block_end + "\r\n\"9\n\"\r\n1,2\r\n"},
      {0x00, {"VARIABLE=s", "COLUMN=2"}, "1,10\n\"2\",\"2\"\"0\"\n", 0x08},  // --no-header
      {0x04, typical, "sep=;\r\nID;PRICE\r\n1;2\r\n", 0x10},                 // --skip-lines 1
      {0x00, typical, "#\"\r\n\n1\n2,3\n", 0x28},  // both, and a ragged record
  };
  int runner_count = 0;
  for (const RunnerSeed& runner_seed : runner_seeds) {
    std::string seed;
    seed += static_cast<char>(runner_seed.flags);
    const std::size_t markers = (runner_seed.flags >> 5) & 0x03;
    seed += static_cast<char>((runner_seed.attributes.size() - markers) | runner_seed.options);
    for (const std::string& attribute : runner_seed.attributes) seed += attribute + separator;
    seed += runner_seed.body;
    WriteFile(runner / std::to_string(runner_count++), seed);
  }
  std::cout << "write_seed_corpora: " << texts.size() << " texts, " << doubles.size()
            << " doubles, " << count << " tag calls, " << runner_count << " runner inputs\n";
  return 0;
}
