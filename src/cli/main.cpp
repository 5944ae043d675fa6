#include <cstdio>

int main() {
  std::puts("pressor " PRESSOR_VERSION);
  return 0;
}
