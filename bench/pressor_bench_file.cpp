// Whole-file coding through the coding frame, as `create` and `extract` run
// an entry: from a file stream into a file stream (OUTPUT may be /dev/null).
// Reports the time of the coding run and the peak heap that it held.
//
//   pressor_bench_file encode -m LZH|LH5 INPUT OUTPUT [--lha] [--repeat N]
//   pressor_bench_file decode -m LZH|LH5 --size N INPUT OUTPUT [--repeat N]
//   pressor_bench_file crc16 < PATHS
//
// encode --lha then rewrites OUTPUT as the stream inside a one-member LHA archive (-lh1- for
// LZH, -lh5- for LH5) so that other LHA tools can decode it. The compress-mode
// output limit is lifted, so data that does not shrink is still coded whole.
// On stderr: "<MB/s> <input bytes> <output bytes> <peak heap bytes>", the
// median over the repeats. crc16 prints the LHA CRC-16 of each file named on
// a line of standard input, in hexadecimal, one a line: scripts/bench puts
// them into the LHA archive it writes of a tree for bsdtar.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <pressor/platform/stream.h>
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"
#include "support/lha_container.h"

namespace {

// Heap accounting: live bytes and their high-water mark since the last reset.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void Count(void* p) {
  if (!p) return;
  const int64_t now = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* p) {
  if (p) g_live -= static_cast<int64_t>(malloc_usable_size(p));
}

void* Allocate(size_t n, size_t align) {
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(n ? n : 1)
                : std::aligned_alloc(align, (n + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}

void Release(void* p) {
  Uncount(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t n) {
  return Allocate(n, 0);
}
void* operator new[](size_t n) {
  return Allocate(n, 0);
}
void* operator new(size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
  return Allocate(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  Release(p);
}

namespace {

using pressor::test::Bytes;
using Clock = std::chrono::steady_clock;

struct Options {
  bool encode = false;
  bool lzh = false;
  bool lha = false;
  int64_t size = -1;
  int repeat = 1;
  std::string input, output;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: pressor_bench_file encode -m LZH|LH5 INPUT OUTPUT [--lha] [--repeat N]\n"
               "       pressor_bench_file decode -m LZH|LH5 --size N INPUT OUTPUT [--repeat N]\n"
               "       pressor_bench_file crc16 < PATHS\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  if (argc < 2) Usage();
  Options o;
  const std::string verb = argv[1];
  if (verb != "encode" && verb != "decode") Usage();
  o.encode = verb == "encode";
  std::vector<std::string> positional;
  std::string method;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "-m") {
      method = value();
    } else if (a == "--size") {
      o.size = std::stoll(value());
    } else if (a == "--repeat") {
      o.repeat = std::max(1, std::stoi(value()));
    } else if (a == "--lha") {
      o.lha = true;
    } else {
      positional.push_back(a);
    }
  }
  if (method == "LZH" || method == "lzh") {
    o.lzh = true;
  } else if (method != "LH5" && method != "lh5") {
    Usage();
  }
  if (positional.size() != 2 || (!o.encode && o.size < 0)) Usage();
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

Bytes ReadFile(const std::string& path) {
  pressor::FileStream f(path, pressor::FileStream::Mode::kRead);
  Bytes data(static_cast<size_t>(f.Size()));
  f.ReadExact(data.data(), data.size());
  return data;
}

struct RunResult {
  double seconds;
  int64_t inputBytes;
  int64_t outputBytes;
  int64_t peakHeap;  // heap held by the run, plus the frame itself
};

// One coding run from file to file, as an archive entry is coded.
RunResult CodeOnce(const Options& o) {
  pressor::FileStream source(o.input, pressor::FileStream::Mode::kRead);
  pressor::FileStream dest(o.output, pressor::FileStream::Mode::kCreate);
  const int64_t inputBytes = source.Size();
  if (inputBytes > 2147483647) throw std::runtime_error("input above 2 GB");
  const int64_t base = g_live.load();
  g_peak.store(base);
  const auto start = Clock::now();
  int64_t outputBytes = 0;
  {
    pressor::CodingFrame frame(dest, source, static_cast<int32_t>(inputBytes),
                               o.encode ? pressor::pmCompress : pressor::pmExpand, 0, false, {},
                               o.encode ? pressor::CodingFrame::kNoOutputLimit : -1);
    if (o.encode) {
      o.lzh ? pressor::LzhEncode(frame) : pressor::Lh5Encode(frame);
    } else {
      const auto expected = static_cast<int32_t>(o.size);
      o.lzh ? pressor::LzhDecode(frame, expected) : pressor::Lh5Decode(frame, expected);
    }
    frame.Finish();
    outputBytes = frame.OutputCount();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  dest.Close();
  // The frame lives on the stack here; count it as the run's own memory.
  return {seconds, inputBytes, outputBytes,
          g_peak.load() - base + static_cast<int64_t>(sizeof(pressor::CodingFrame))};
}

// Rewrites the raw stream in path as a one-member LHA archive of the plain input.
void WrapAsLha(const Options& o) {
  pressor::test::LhaMember m;
  m.method = o.lzh ? "-lh1-" : "-lh5-";
  m.name = "data.bin";
  m.packed = ReadFile(o.output);
  const Bytes plain = ReadFile(o.input);
  m.originalSize = static_cast<uint32_t>(plain.size());
  m.crc = pressor::test::LhaCrc16(plain);
  const Bytes archive = pressor::test::WriteLhaArchive({m}, 1);
  pressor::FileStream out(o.output, pressor::FileStream::Mode::kCreate);
  out.Write(archive.data(), archive.size());
  out.Close();
}

int Run(const Options& o) {
  std::vector<double> times;
  RunResult run{};
  for (int r = 0; r < o.repeat; ++r) {
    run = CodeOnce(o);
    times.push_back(run.seconds);
  }
  if (o.encode && o.lha) WrapAsLha(o);
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double plainBytes = static_cast<double>(o.encode ? run.inputBytes : o.size);
  std::fprintf(stderr, "%.1f %lld %lld %lld\n", plainBytes / median / 1e6,
               static_cast<long long>(run.inputBytes), static_cast<long long>(run.outputBytes),
               static_cast<long long>(run.peakHeap));
  return 0;
}

}  // namespace

// The CRC-16 of each file named on a line of standard input.
int PrintCrcs() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string path(line);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    std::printf("%04x\n", pressor::test::LhaCrc16(ReadFile(path)));
  }
  return 0;
}

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::string(argv[1]) == "crc16") return PrintCrcs();
    return Run(Parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pressor_bench_file: %s\n", e.what());
    return 1;
  }
}
