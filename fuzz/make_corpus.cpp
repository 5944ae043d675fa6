// Writes the committed inputs: the fuzz targets' seed corpora (fuzz/corpus/
// <target>/, made by our own encoders) and the hostile-archive corpus
// (tests/hostile/*.kwb, from the recipes in tests/hostile/hostile_cases.h).
//
//   pressor_make_corpus SOURCE_DIR
//
// Run it after a change to a recipe, or to an encoder when the seeds should
// follow; the hostile tests check that the committed hostile files still
// match their recipes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <pressor/archive/payload.h>
#include <pressor/platform/stream.h>
#include "archive/little_endian.h"
#include "hostile/hostile_cases.h"
#include "support/archive_builder.h"
#include "support/coding.h"

namespace {

namespace fs = std::filesystem;
using pressor::test::Bytes;

// The key of the locked entries in the seed archives (archive_fuzzer.cpp).
constexpr int32_t kSeedKey = 0x1234567;

void Write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

Bytes Prefixed(uint8_t flags, uint32_t word, const Bytes& rest) {
  Bytes out(5);
  out[0] = flags;
  pressor::StoreLE32(&out[1], word);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  using namespace pressor::test;
  Bytes escapes;
  for (int i = 0; i < 300; ++i) escapes.push_back(i % 3 == 0 ? 0x94 : static_cast<uint8_t>(i));
  return {
      {"empty", {}},
      {"one_byte", {'x'}},
      {"text", SampleText(1500, 7)},
      {"runs", Cat(Cat(Repeat('a', 700), Repeat(0x94, 40)), Repeat('b', 300))},
      {"escapes", escapes},
      {"mixed", Cat(SampleText(600, 3), Cat(RandomBytes(200, 5), SampleText(600, 3)))},
  };
}

void WriteSeeds(const fs::path& corpus) {
  using namespace pressor;
  using namespace pressor::test;
  const struct {
    const char* name;
    uint8_t method;
  } methods[] = {{"rle", kMethodRle}, {"lzh", kMethodLzh}, {"lh5", kMethodLh5}};

  for (const auto& m : methods) {
    const fs::path decode = corpus / (std::string(m.name) + "_decode");
    const fs::path roundtrip = corpus / (std::string(m.name) + "_roundtrip");
    for (const Sample& s : Samples()) {
      const Bytes coded = EncodeUnbounded(m.method, s.data);
      const auto size = static_cast<uint32_t>(s.data.size());
      Write(decode / s.name, Prefixed(0, size, coded));
      Write(roundtrip / s.name, Prefixed(0, 0, s.data));
      Write(roundtrip / (std::string(s.name) + "_keyed"), Prefixed(1, kSeedKey, s.data));
    }
    // The first half of the data, as a prefix of the stream.
    if (m.method != kMethodRle) {
      const Bytes coded = EncodeUnbounded(m.method, SampleText(1500, 7));
      Write(decode / "prefix", Prefixed(2, 750, coded));
    }
    // More than one chunk, with the cancelling progress handler.
    const Bytes noise = RandomBytes(9000, 2);
    Write(decode / "two_chunks_cancelled",
          Prefixed(1, static_cast<uint32_t>(noise.size()), EncodeUnbounded(m.method, noise)));
  }

  // Archives: every method, with and without a key, names with folders.
  const fs::path archives = corpus / "archive";
  {
    ArchiveBuilder b("LZH");
    b.Add({"readme.txt", SampleText(900, 1), kMethodLzh});
    b.Add({"runs.bin", Repeat(0, 500), kMethodRle});
    b.Add({"doc\\notes.txt", SampleText(700, 2), kMethodLh5});
    b.Add({"raw.dat", RandomBytes(64, 3), kMethodStored});
    Write(archives / "every_method", b.Build());
  }
  {
    ArchiveBuilder b("LH5");
    b.Add({"locked.txt", SampleText(800, 4), kMethodLh5, 0x24C90000, 0x21, kSeedKey});
    b.Add({"locked.rle", Repeat('z', 300), kMethodRle, 0x24C90000, 0x20, kSeedKey});
    b.Add({"locked.lzh", SampleText(400, 6), kMethodLzh, 0x24C90000, 0x20, kSeedKey});
    Write(archives / "keyed", b.Build());
  }
  {
    ArchiveBuilder b("ZZZ");  // a host's own method, accepted by OnRecognize
    b.Add({"plain.txt", SampleText(200, 8), kMethodRle});
    const Bytes data = hostile::Text("custom data");
    b.AddRaw(hostile::Header("custom.bin", kMethodCustom, static_cast<int32_t>(data.size()),
                             static_cast<int32_t>(data.size()), hostile::Sum(data)),
             "custom.bin", data);
    Write(archives / "custom_method", b.Build());
  }
  {
    ArchiveBuilder b("RLE");
    b.Add({"a.txt", hostile::Text("a")});
    b.Add({"empty.txt", {}});
    b.Add({"b.txt", SampleText(300, 9), kMethodRle});
    b.Append(hostile::Text("bytes behind the last entry"));
    Write(archives / "trailing_bytes", b.Build());
  }
  Write(archives / "empty", ArchiveBuilder().Build());

  // Extraction into a folder: the archives above, and names that make folders.
  const fs::path extract = corpus / "extract";
  for (const auto& entry : fs::directory_iterator(archives)) {
    std::ifstream in(entry.path(), std::ios::binary);
    Write(extract / entry.path().filename(),
          Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  {
    ArchiveBuilder b("LH5");
    b.Add({"a\\b\\c.txt", SampleText(300, 14), kMethodLh5});
    b.Add({"A\\B\\d.txt", hostile::Text("same folders, other case")});
    b.Add({"ab:c", hostile::Text("colon")});
    b.Add({"x\\y:z\\w.txt", Repeat('w', 200), kMethodRle});
    b.Add({"ro.txt", hostile::Text("read only"), kMethodStored, 0x24C90000, 0x21});
    b.Add({"a\\b\\c.txt", SampleText(100, 15), kMethodLzh});  // again: replaced
    Write(extract / "folders", b.Build());
  }

  // Launchers: image, separator, eight texts, archive, trailer.
  const fs::path payloads = corpus / "payload";
  for (const auto& [name, imageSize] :
       {std::pair{"small_image", 37}, std::pair{"image_1000", 1000}}) {
    MemoryStream file;
    const Bytes image = RandomBytes(static_cast<size_t>(imageSize), 12);
    file.Write(image.data(), image.size());
    const uint8_t separator = 0;
    file.Write(&separator, 1);
    std::array<std::string, kPayloadTextCount> texts = {"Install",   "Start", "Exit",   "Copying",
                                                        "Expanding", "Wait",  "Failed", "Done"};
    WritePayloadTexts(file, texts);
    ArchiveBuilder b;
    b.Add({"qor_s32.exe", SampleText(300, 13), kMethodLzh});
    const Bytes archive = b.Build();
    file.Write(archive.data(), archive.size());
    const Bytes trailer = PayloadTrailer(imageSize);
    file.Write(trailer.data(), trailer.size());
    Write(payloads / name, file.Data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR\n", argv[0]);
    return 2;
  }
  const fs::path source = argv[1];
  WriteSeeds(source / "fuzz" / "corpus");
  int count = 0;
  for (const auto& h : pressor::hostile::HostileArchives()) {
    Write(source / "tests" / "hostile" / (h.name + ".kwb"), h.bytes);
    ++count;
  }
  std::printf("wrote the seed corpora and %d hostile archives\n", count);
  return 0;
}
