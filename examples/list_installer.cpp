// list_installer: lists an installer's (or an archive's) entries and prints
// one of them, checked, to standard output.
//
//   list_installer FILE [NAME]
#include <pressor/pressor.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return std::fprintf(stderr, "usage: list_installer FILE [NAME]\n"), 2;
  try {
    const pressor::Reader reader(argv[1]);
    std::printf("%s, %zu entries\n", reader.payload() ? "installer" : "archive",
                reader.entries().size());
    for (const auto& entry : reader)
      std::printf("%10d %s %s\n", entry.size, entry.methodId.c_str(), entry.name.c_str());
    if (argc == 3) {
      const pressor::ReaderEntry* entry = reader.Find(argv[2]);
      if (!entry) return std::fprintf(stderr, "list_installer: no entry %s\n", argv[2]), 1;
      const std::vector<uint8_t> data = reader.ExtractToMemory(*entry);
      std::fwrite(data.data(), 1, data.size(), stdout);
    }
  } catch (const pressor::Exception& e) {
    return std::fprintf(stderr, "list_installer: %s\n", e.what()), 1;
  }
}
