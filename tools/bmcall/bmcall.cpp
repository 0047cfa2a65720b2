// bmcall: a small front end of the core library, loaded by path as the app
// loads it. Usage: bmcall LIBRARY ROOT INSTANCE MASTER_KEY [--light]
// Starts the instance, prints the start reply, then sends every line of
// standard input through bm_call and prints each reply on a line of its own.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "bm_core_ffi.h"

namespace {

template <class F>
F symbol(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == nullptr) {
    std::fprintf(stderr, "bmcall: %s not found: %s\n", name, dlerror());
    std::exit(2);
  }
  return reinterpret_cast<F>(p);
}

void print_reply(char* reply, bm_free_fn free_fn) {
  std::printf("%s\n", reply != nullptr ? reply : "null");
  std::fflush(stdout);
  free_fn(reply);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bmcall LIBRARY ROOT INSTANCE MASTER_KEY [--light]\n");
    return 2;
  }
  bool light = argc > 5 && std::strcmp(argv[5], "--light") == 0;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "bmcall: cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  auto start = symbol<bm_start_fn>(lib, light ? "bm_start_light" : "bm_start");
  auto call = symbol<bm_call_fn>(lib, "bm_call");
  auto free_fn = symbol<bm_free_fn>(lib, "bm_free");

  print_reply(start(argv[2], argv[3], argv[4]), free_fn);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    print_reply(call(line.c_str()), free_fn);
  }
  return 0;
}
