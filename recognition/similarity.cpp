#include "recognition/similarity.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/utf8.hpp"

namespace veltrane {

namespace {

// Texts from this length on leave their popular characters out of the block
// search, the way the classic gestalt matcher's automatic junk heuristic does.
constexpr std::size_t kPopularFrom = 200;

struct Block {
  std::size_t i, j, size;
};

// A stretch of a and a stretch of b still to be matched.
struct Span {
  std::size_t alo, ahi, blo, bhi;
};

class GestaltMatcher {
 public:
  GestaltMatcher(std::u32string_view a, std::u32string_view b) : a_(a), b_(b) {
    // Scratch rows are kept per thread: the matcher runs thousands of times per panel.
    thread_local std::vector<std::size_t> row_store, next_store;
    thread_local std::vector<Span> queue_store;
    if (row_store.size() < b.size() + 1) {
      row_store.resize(b.size() + 1);
      next_store.resize(b.size() + 1);
    }
    row_ = row_store.data();
    next_ = next_store.data();
    queue_ = &queue_store;
    queue_->clear();
    if (b.size() >= kPopularFrom) {
      std::unordered_map<char32_t, std::size_t> counts;
      for (char32_t c : b) ++counts[c];
      const std::size_t limit = b.size() / 100 + 1;
      popular_.resize(b.size());
      for (std::size_t j = 0; j < b.size(); ++j) popular_[j] = counts[b[j]] > limit;
    }
  }

  std::size_t matched() {
    std::size_t total = 0;
    std::vector<Span>& queue = *queue_;
    queue.push_back({0, a_.size(), 0, b_.size()});
    while (!queue.empty()) {
      const auto [alo, ahi, blo, bhi] = queue.back();
      queue.pop_back();
      const Block m = longest_block(alo, ahi, blo, bhi);
      if (m.size == 0) continue;
      total += m.size;
      if (alo < m.i && blo < m.j) queue.push_back({alo, m.i, blo, m.j});
      if (m.i + m.size < ahi && m.j + m.size < bhi) queue.push_back({m.i + m.size, ahi, m.j + m.size, bhi});
    }
    return total;
  }

 private:
  bool popular(std::size_t j) const { return !popular_.empty() && popular_[j]; }

  // Longest common run of a[alo, ahi) and b[blo, bhi): earliest in a, then
  // earliest in b. Popular characters of b take no part in the search; they
  // only lengthen the block found at either end.
  Block longest_block(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    std::size_t besti = alo, bestj = blo, best = 0;
    // row_[j - blo + 1]: length of the common run ending at a[i - 1], b[j].
    std::fill(row_, row_ + (bhi - blo + 1), 0);
    for (std::size_t i = alo; i < ahi; ++i) {
      const char32_t c = a_[i];
      next_[0] = 0;
      for (std::size_t j = blo; j < bhi; ++j) {
        std::size_t k = 0;
        if (b_[j] == c && !popular(j)) {
          k = row_[j - blo] + 1;
          if (k > best) {
            besti = i + 1 - k;
            bestj = j + 1 - k;
            best = k;
          }
        }
        next_[j - blo + 1] = k;
      }
      std::swap(row_, next_);
    }
    while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
      --besti;
      --bestj;
      ++best;
    }
    while (besti + best < ahi && bestj + best < bhi && a_[besti + best] == b_[bestj + best]) ++best;
    return {besti, bestj, best};
  }

  std::u32string_view a_, b_;
  std::vector<bool> popular_;
  std::size_t* row_;
  std::size_t* next_;
  std::vector<Span>* queue_;
};

}  // namespace

double similarity_ratio(std::u32string_view a, std::u32string_view b) {
  const std::size_t total = a.size() + b.size();
  if (total == 0) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const std::size_t m = GestaltMatcher(a, b).matched();
  return 2.0 * static_cast<double>(m) / static_cast<double>(total);
}

double similarity_ratio(std::string_view a_utf8, std::string_view b_utf8) {
  return similarity_ratio(decode_utf8_or_throw(a_utf8), decode_utf8_or_throw(b_utf8));
}

}  // namespace veltrane
