#pragma once
// The built-in trusted roots, embedded at build time (see cmake/embed_roots.cmake).

#include <string_view>

namespace scanner::feed {

// PEM text of every built-in root certificate.
std::string_view builtin_roots_pem();

}  // namespace scanner::feed
