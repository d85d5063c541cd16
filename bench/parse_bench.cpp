// Cell parsing, ParseCellValue against its peers on the same columns of texts:
// fast_float::from_chars, std::from_chars and strtod, and two floors. Every benchmark
// converts the whole corpus once per iteration; bytes and cells per second are
// reported, and cell_time is the time per cell. The texts are NUL-terminated, as a
// server hands them out: the peers that need an end pointer find it with strlen, as
// they would have to; fast_float_length_given is fast_float handed each length for
// free, for comparison.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench_checks.h"
#include "bench_registry.h"
#include "cell_corpus.h"
#include "cell_value.h"
#include "parse_portable_word.h"
#include "support/double_bits.h"

namespace cfxtest {
namespace {

// A corpus built on first use, so that a filtered run builds only what it measures.
class LazyCorpus {
 public:
  LazyCorpus(std::string name, std::function<CellCorpus()> make)
      : name_(std::move(name)), make_(std::move(make)) {}
  const std::string& name() const { return name_; }
  const CellCorpus& Get() {
    if (!corpus_) corpus_ = std::make_unique<CellCorpus>(make_());
    return *corpus_;
  }

 private:
  std::string name_;
  std::function<CellCorpus()> make_;
  std::unique_ptr<CellCorpus> corpus_;
};

// The parsers, each with the interface it has. The length argument is only used by
// the peers that are explicitly given it.
struct ParseCellValuePeer {
  double operator()(const char* text, std::size_t) const { return cfxstats::ParseCellValue(text); }
};
// The same rule on the core built with the portable 128-bit word, the form that
// compilers without a wide integer or the word intrinsics get.
struct PortableWordPeer {
  double operator()(const char* text, std::size_t) const {
    return ParseCellValuePortableWord(text);
  }
};
struct FastFloatPeer {
  double operator()(const char* text, std::size_t) const {
    double value = 0;
    fast_float::from_chars(text, text + std::strlen(text), value);
    return value;
  }
};
struct FastFloatLengthGivenPeer {
  double operator()(const char* text, std::size_t length) const {
    double value = 0;
    fast_float::from_chars(text, text + length, value);
    return value;
  }
};
struct FromCharsPeer {
  double operator()(const char* text, std::size_t) const {
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
  }
};
struct StrtodPeer {
  double operator()(const char* text, std::size_t) const {
    char* end;
    return std::strtod(text, &end);
  }
};
// Not parsers: the cost of finding each text's end. byte_loop_floor reads one byte at a
// time up to the NUL with one exit branch per text, which is what a parser that may
// read nothing past the NUL must do at least; the empty asm statement keeps the
// compiler from recognising the loop as strlen (g++ 12 does at -O2) or widening it.
// strlen_floor is the C library's vectorised strlen, which reads aligned blocks
// beyond the NUL, as a parser may not.
struct ByteLoopFloor {
  double operator()(const char* text, std::size_t) const {
    const char* p = text;
    while (*p != '\0') {
      ++p;
      asm volatile("" : "+r"(p));
    }
    return static_cast<double>(p - text);
  }
};
struct StrlenFloor {
  double operator()(const char* text, std::size_t) const {
    return static_cast<double>(std::strlen(text));
  }
};

void ReportThroughput(benchmark::State& state, const CellCorpus& corpus) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.text_bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  state.counters["cell_time"] = benchmark::Counter(
      static_cast<double>(corpus.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Parser>
void BenchmarkParser(benchmark::State& state, LazyCorpus& lazy, Parser parse) {
  const CellCorpus& corpus = lazy.Get();
  const std::size_t cells = corpus.size();
  if (cells == 0) {
    FailCheck(state, "the " + lazy.name() + " corpus has no cells" +
                         (lazy.name() == "mixed" ? " (no number-string files in the directory "
                                                   "given by --number_strings=)"
                                                 : ""));
    return;
  }
  // The bits are folded with an integer add: one cycle of latency per cell, so the
  // folding never hides the parser's own time behind a floating-point chain.
  std::uint64_t folded = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < cells; ++i) {
      folded += Bits(parse(corpus.text(i), corpus.lengths[i]));
    }
    benchmark::DoNotOptimize(folded);
  }
  ReportThroughput(state, corpus);
}

// Number of cells on which ParseCellValue and fast_float give different bits, or
// fast_float takes no number at all.
std::size_t CountDifferences(const CellCorpus& corpus) {
  std::size_t differences = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    double peer = 0;
    const char* text = corpus.text(i);
    auto result = fast_float::from_chars(text, text + corpus.lengths[i], peer);
    if (result.ec != std::errc() || Bits(peer) != Bits(cfxstats::ParseCellValue(text))) {
      ++differences;
    }
  }
  return differences;
}

// ParseCellValue, with a check that it computes what is claimed: on corpora whose
// values are far from every halfway point between doubles, its rounding agrees with
// correct rounding on every cell; elsewhere the number of differing cells is shown.
void BenchmarkParseCellValue(benchmark::State& state, LazyCorpus& lazy, const std::string& corpus,
                             bool must_agree) {
  std::size_t differences = CountDifferences(lazy.Get());
  if (must_agree && differences != 0) {
    FailCheck(state, "ParseCellValue differs from fast_float on " + std::to_string(differences) +
                         " cells of the " + corpus + " corpus");
    return;
  }
  BenchmarkParser(state, lazy, ParseCellValuePeer());
  state.counters["differs_from_fast_float"] = static_cast<double>(differences);
}

void RegisterCorpus(const std::string& name, std::function<CellCorpus()> make, bool must_agree) {
  auto lazy = std::make_shared<LazyCorpus>(name, std::move(make));
  auto add = [&](const char* parser, auto body) {
    WithMinimum(benchmark::RegisterBenchmark(
        ("Parse/" + name + "/" + parser).c_str(),
        [lazy, body](benchmark::State& state) { body(state, *lazy); }));
  };
  add("ParseCellValue", [name, must_agree](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParseCellValue(state, corpus, name, must_agree);
  });
  add("ParseCellValue_portable_word", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, PortableWordPeer());
  });
  add("fast_float", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, FastFloatPeer());
  });
  add("fast_float_length_given", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, FastFloatLengthGivenPeer());
  });
  add("from_chars", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, FromCharsPeer());
  });
  add("strtod", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, StrtodPeer());
  });
  add("byte_loop_floor", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, ByteLoopFloor());
  });
  add("strlen_floor", [](benchmark::State& state, LazyCorpus& corpus) {
    BenchmarkParser(state, corpus, StrlenFloor());
  });
}

}  // namespace

void RegisterParseBenchmarks(const std::string& number_strings_directory) {
  // Prices and counts have at most 7 significant digits and at most 2 decimals, so
  // their values are never within a rounding error of a halfway point: every cell
  // must give the correctly rounded double.
  RegisterCorpus("prices", MakePriceCorpus, true);
  RegisterCorpus("counts", MakeCountCorpus, true);
  RegisterCorpus("scientific", MakeScientificCorpus, false);
  RegisterCorpus("long", MakeLongCorpus, false);
  RegisterCorpus(
      "mixed",
      [number_strings_directory] { return LoadNumberStringsCorpus(number_strings_directory); },
      false);
}

}  // namespace cfxtest
