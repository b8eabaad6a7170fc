#pragma once
// An optional text held inside its owner up to 39 bytes, on the heap beyond: company names
// mostly fit, so a row needs no allocation of its own for one, and the whole takes no more
// room than an optional std::string.

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace scanner {

class InlineText {
 public:
  static constexpr std::size_t INLINE_CAPACITY = 39;

  InlineText() noexcept = default;
  InlineText(std::nullopt_t) noexcept {}
  InlineText(std::string_view text) { assign(text); }
  InlineText(const std::string& text) : InlineText(std::string_view(text)) {}
  InlineText(const char* text) : InlineText(std::string_view(text)) {}
  InlineText(const std::optional<std::string>& text) {
    if (text) assign(*text);
  }

  InlineText(const InlineText& other) {
    if (other.has_value()) assign(*other);
  }
  InlineText(InlineText&& other) noexcept : tag_(other.tag_) {
    std::memcpy(buf_, other.buf_, sizeof buf_);
    other.tag_ = ABSENT;
  }
  InlineText& operator=(const InlineText& other) {
    if (this != &other) InlineText(other).swap(*this);
    return *this;
  }
  InlineText& operator=(InlineText&& other) noexcept {
    InlineText(std::move(other)).swap(*this);
    return *this;
  }
  ~InlineText() {
    if (tag_ == HEAP) delete[] heap_data();
  }

  // Replaces the text, which may lie in this one's own buffer: it is moved into place before
  // a heap buffer is freed. Nothing changes if the allocation throws.
  void assign(std::string_view text) {
    char* const old = tag_ == HEAP ? heap_data() : nullptr;
    const std::size_t size = text.size();
    if (size <= INLINE_CAPACITY) {
      std::memmove(buf_, text.data(), size);
      tag_ = static_cast<std::uint8_t>(size);
    } else {
      char* p = new char[size];
      std::memcpy(p, text.data(), size);
      std::memcpy(buf_, &p, sizeof p);
      std::memcpy(buf_ + sizeof p, &size, sizeof size);
      tag_ = HEAP;
    }
    delete[] old;
  }

  bool has_value() const noexcept { return tag_ != ABSENT; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { InlineText().swap(*this); }
  void swap(InlineText& other) noexcept {
    char tmp[sizeof buf_];
    std::memcpy(tmp, buf_, sizeof buf_);
    std::memcpy(buf_, other.buf_, sizeof buf_);
    std::memcpy(other.buf_, tmp, sizeof buf_);
    std::swap(tag_, other.tag_);
  }

  // The text; only when has_value().
  std::string_view operator*() const noexcept {
    if (tag_ == HEAP) {
      std::size_t size = 0;
      std::memcpy(&size, buf_ + sizeof(char*), sizeof size);
      return {heap_data(), size};
    }
    return {buf_, tag_};
  }
  std::string_view value_or(std::string_view fallback) const noexcept {
    return has_value() ? **this : fallback;
  }

  friend bool operator==(const InlineText& a, const InlineText& b) noexcept {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  friend bool operator==(const InlineText& a, const std::optional<std::string>& b) noexcept {
    return a.has_value() == b.has_value() && (!b || *a == std::string_view(*b));
  }
  friend bool operator==(const InlineText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend std::ostream& operator<<(std::ostream& os, const InlineText& t) {
    return t ? os << '"' << *t << '"' : os << "(absent)";
  }

 private:
  static constexpr std::uint8_t HEAP = 0xFE;
  static constexpr std::uint8_t ABSENT = 0xFF;

  char* heap_data() const noexcept {
    char* p = nullptr;
    std::memcpy(&p, buf_, sizeof p);
    return p;
  }

  // Inline: the bytes of the text, tag_ its length. Heap: a pointer and a length.
  char buf_[INLINE_CAPACITY];
  std::uint8_t tag_ = ABSENT;
};

static_assert(sizeof(InlineText) == 40);

}  // namespace scanner
