#pragma once
// An optional immutable text whose equal values share one allocation, for texts that repeat
// across many rows (sector names): each row holds a pointer instead of its own copy.

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace scanner {

class InternedText {
 public:
  InternedText() noexcept = default;
  InternedText(std::nullopt_t) noexcept {}
  // Looks the text up in this thread's pool, adding it when it is new.
  InternedText(std::string_view text);
  InternedText(const std::string& text) : InternedText(std::string_view(text)) {}
  InternedText(const char* text) : InternedText(std::string_view(text)) {}
  InternedText(const std::optional<std::string>& text) {
    if (text) *this = InternedText(std::string_view(*text));
  }

  InternedText(const InternedText& other) noexcept : node_(other.node_) { retain(node_); }
  InternedText(InternedText&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  InternedText& operator=(InternedText other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~InternedText() { release(node_); }

  bool has_value() const noexcept { return node_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { InternedText().swap(*this); }
  void swap(InternedText& other) noexcept { std::swap(node_, other.node_); }

  // The text; only when has_value().
  std::string_view operator*() const noexcept { return {data(node_), node_->size}; }
  std::string_view value_or(std::string_view fallback) const noexcept {
    return has_value() ? **this : fallback;
  }

  friend bool operator==(const InternedText& a, const InternedText& b) noexcept {
    if (a.node_ == b.node_) return true;
    return a.has_value() && b.has_value() && *a == *b;
  }
  friend bool operator==(const InternedText& a, const std::optional<std::string>& b) noexcept {
    return a.has_value() == b.has_value() && (!b || *a == std::string_view(*b));
  }
  friend bool operator==(const InternedText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend std::ostream& operator<<(std::ostream& os, const InternedText& t) {
    return t ? os << '"' << *t << '"' : os << "(absent)";
  }

  // The node behind a text; the pool's own business (exposed for it only).
  struct Node {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
  };
  static const char* data(const Node* n) noexcept { return reinterpret_cast<const char*>(n + 1); }
  static void retain(Node* n) noexcept {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Node* n) noexcept;

 private:
  Node* node_ = nullptr;
};

}  // namespace scanner
