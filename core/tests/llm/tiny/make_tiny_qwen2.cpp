// make_tiny_qwen2 FOLDER [MODEL_NAME]: writes a tiny random Qwen2 model and its tokenizer.json into FOLDER.
#include <cstdio>
#include <filesystem>

#include "tiny/tiny_qwen2.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: make_tiny_qwen2 FOLDER [MODEL_NAME]\n", stderr);
    return 2;
  }
  zarnu::tiny::Options options;
  if (argc == 3) options.model_name = argv[2];
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  if (auto ok = zarnu::tiny::write(argv[1], options); !ok) {
    std::fprintf(stderr, "make_tiny_qwen2: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
