#include "state/interned_text.hpp"

#include <array>
#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace scanner {

namespace {

using Node = InternedText::Node;

std::string_view view(const Node* n) {
  return {InternedText::data(n), n->size};
}

Node* make_node(std::string_view text) {
  void* p = ::operator new(sizeof(Node) + text.size());
  Node* n = new (p) Node{{1}, static_cast<std::uint32_t>(text.size())};
  std::memcpy(reinterpret_cast<char*>(n + 1), text.data(), text.size());
  return n;
}

struct ByText {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return boost::hash<std::string_view>()(s); }
  std::size_t operator()(const Node* n) const { return (*this)(view(n)); }
  bool operator()(std::string_view a, const Node* b) const { return a == view(b); }
  bool operator()(const Node* a, std::string_view b) const { return view(a) == b; }
  bool operator()(const Node* a, const Node* b) const { return view(a) == view(b); }
};

// The texts this thread has interned, each holding one reference. Feed texts come from
// outside, so the pool is bounded: when it is full, texts no row uses any more are dropped,
// and if that frees too little a new text simply gets an allocation of its own.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (Node* n : nodes_) InternedText::release(n);
  }

  // Returns the text's node with one reference for the caller.
  Node* intern(std::string_view text) {
    if (text.size() > LONGEST) return make_node(text);
    // Rows of one message name the same few sectors over and over: a small cache of recent
    // texts spares most of them the hashing.
    Node*& recent =
        recent_[(text.size() * 7 + (text.empty() ? 0u : static_cast<unsigned char>(text[0]))) % RECENT];
    if (recent != nullptr && view(recent) == text) return share(recent);
    if (auto it = nodes_.find(text); it != nodes_.end()) {
      recent = *it;
      return share(*it);
    }
    if (nodes_.size() >= CAPACITY) sweep();
    Node* n = make_node(text);
    if (nodes_.size() < CAPACITY) {
      InternedText::retain(n);  // the pool's own reference
      nodes_.insert(n);
      recent = n;
    }
    return n;
  }

 private:
  static constexpr std::size_t CAPACITY = 4096;
  static constexpr std::size_t RECENT = 16;
  // Sector names are short; a long text is kept out so the pool stays small in bytes too.
  static constexpr std::size_t LONGEST = 64;

  static Node* share(Node* n) {
    InternedText::retain(n);
    return n;
  }

  void sweep() {
    recent_.fill(nullptr);
    // A count of one is the pool's own reference: no row holds the text, and none can gain
    // it except through this pool, which only this thread uses.
    boost::unordered::erase_if(nodes_, [](Node* n) {
      if (n->refs.load(std::memory_order_acquire) != 1) return false;
      InternedText::release(n);
      return true;
    });
  }

  boost::unordered_flat_set<Node*, ByText, ByText> nodes_;
  std::array<Node*, RECENT> recent_{};  // entries of nodes_, not counted
};

}  // namespace

InternedText::InternedText(std::string_view text) {
  // The feed's message size limit keeps every text far below this.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("text too long");
  thread_local Pool pool;
  node_ = pool.intern(text);
}

void InternedText::release(Node* n) noexcept {
  if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    n->~Node();
    ::operator delete(n);
  }
}

}  // namespace scanner
