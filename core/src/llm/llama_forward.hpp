#pragma once

// The forward pass of loaded weights, run by the tensor library on the model's context.

#include <memory>

#include "llm/forward.hpp"

struct llama_context;

namespace zarnu::llm {

// Runs on the context, which must outlive it.
std::unique_ptr<Forward> llama_forward(llama_context* context);

}  // namespace zarnu::llm
