#include <cstdio>
#include <string>

#include "engine/connection.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--version") {
      std::puts("2.0.1");
      return 0;
    }
  }
  auto config = zarnu::engine::offline_config();
  if (!config) {
    std::fprintf(stderr, "Zarnu could not start: %s\n", config.error().c_str());
    return 1;
  }
  auto con = zarnu::engine::open_database(":memory:", *config);
  if (!con) {
    std::fprintf(stderr, "Zarnu could not start: %s\n", con.error().c_str());
    return 1;
  }
  auto version = con->query("SELECT version()");
  std::printf("Zarnu 2.0.1 (database engine %s)\n", version ? version->scalar().value_or("?").c_str() : "?");
  std::puts("The window is not built yet; the core library and engine are ready.");
  return 0;
}
