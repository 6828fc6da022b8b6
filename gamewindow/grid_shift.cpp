#include "gamewindow/grid_shift.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "gamewindow/pixels.hpp"

namespace veltrane {

namespace {

// A pixel differs when its channels differ by more than this in sum: beyond
// the rounding of a smooth picture, well within any edge of the grid.
constexpr int kDiffers = 48;
// At most this share differs at any shift: nothing in the picture to tell.
constexpr double kBlank = 0.002;
// More than this share differs at the best shift, or more than half of what
// differs with the rows badly misaligned: not the same grid moved.
constexpr double kNoMatch = 0.2;
// A shift beats another clearly when the other's share is more than twice its
// own plus this: a few hundred pixels of a 1080p grid, as much as the frame
// of one selected cell.
constexpr double kEvidence = 0.001;
// The coarse search works on pictures shrunk so that a row is about this high.
constexpr double kCoarseRow = 16;
constexpr std::size_t kMaxCandidates = 12;

// After rows [a0, a0 + n) against before rows [b0, b0 + n) for a move up by s.
struct Overlap {
  int a0 = 0, b0 = 0, n = 0;
};
Overlap overlap(int height, int s) { return s >= 0 ? Overlap{0, s, height - s} : Overlap{-s, 0, height + s}; }

// The three channels' differences summed, one channel, saturated.
cv::Mat difference(const cv::Mat& before, const cv::Mat& after, int s) {
  const Overlap o = overlap(before.rows, s);
  cv::Mat d;
  cv::absdiff(after.rowRange(o.a0, o.a0 + o.n), before.rowRange(o.b0, o.b0 + o.n), d);
  cv::Mat sum;
  cv::transform(d, sum, cv::Matx13f(1.f, 1.f, 1.f));
  return sum;
}

struct Fit {
  int shift = 0;
  double share = 1;  // of the compared pixels that differ
  double mean = 0;   // mean difference, to order equal shares
};

Fit fit_at(const cv::Mat& before, const cv::Mat& after, int s) {
  const cv::Mat d = difference(before, after, s);
  return Fit{s, static_cast<double>(cv::countNonZero(d > kDiffers)) / static_cast<double>(d.total()), cv::mean(d)[0]};
}

bool better(const Fit& a, const Fit& b) { return a.share < b.share || (a.share == b.share && a.mean < b.mean); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

GridShift measure_grid_shift(const BgrImage& before, const BgrImage& after, double pitch) {
  GridShift result;
  pitch = std::fabs(pitch);
  if (before.empty() || before.type() != CV_8UC3 || after.size() != before.size() || after.type() != CV_8UC3 ||
      !std::isfinite(pitch) || pitch < 2 || before.rows < 1.5 * pitch)
    return result;
  const int row = static_cast<int>(std::ceil(pitch));
  // A drag moves the contents up. Down, no more than half a row is searched:
  // a move down leaves out the lower rows, where the cell clicked last (the
  // one thing that may tell rows alike apart) stands before a drag.
  const int reach = before.rows - row;  // the largest move up searched
  const int back = row / 2;             // the largest move down

  // Coarse: every shift of the shrunk pictures, by their mean difference.
  const int f = std::max(1, static_cast<int>(pitch / kCoarseRow));
  cv::Mat small_before = before, small_after = after;
  if (f > 1) {
    const cv::Size size(std::max(1, before.cols / f), std::max(1, before.rows / f));
    cv::resize(before, small_before, size, 0, 0, cv::INTER_AREA);
    cv::resize(after, small_after, size, 0, 0, cv::INTER_AREA);
  }
  const int small_reach = reach / f, small_back = back / f;
  std::vector<Fit> coarse;
  for (int s = -small_back; s <= small_reach; ++s) coarse.push_back(fit_at(small_before, small_after, s));
  double most = 0;
  for (const Fit& c : coarse) most = std::max(most, c.share);
  if (most < kBlank) return result;

  // The coarse local minima that come near the best, lowest first.
  std::vector<double> means;
  for (const Fit& c : coarse) means.push_back(c.mean);
  const double lowest = *std::min_element(means.begin(), means.end());
  const double cut = lowest + 0.5 * (median(means) - lowest);
  std::vector<Fit> minima;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    const bool below_left = i == 0 || coarse[i].mean <= coarse[i - 1].mean;
    const bool below_right = i + 1 == coarse.size() || coarse[i].mean <= coarse[i + 1].mean;
    if (below_left && below_right && coarse[i].mean <= cut) minima.push_back(coarse[i]);
  }
  std::sort(minima.begin(), minima.end(), [](const Fit& a, const Fit& b) { return a.mean < b.mean; });
  if (minima.size() > kMaxCandidates) minima.resize(kMaxCandidates);

  // Each to the pixel, around its place at full size.
  std::vector<Fit> fits;
  for (const Fit& m : minima) {
    Fit best;
    for (int s = std::max(-back, m.shift * f - f); s <= std::min(reach, m.shift * f + f); ++s) {
      const Fit here = fit_at(before, after, s);
      if (better(here, best)) best = here;
    }
    const bool known = std::any_of(fits.begin(), fits.end(), [&](const Fit& k) { return k.shift == best.shift; });
    if (!known) fits.push_back(best);
  }
  if (fits.empty()) return result;
  const Fit best = *std::min_element(fits.begin(), fits.end(), better);
  result.shift = best.shift;
  result.mismatch = best.share;

  // The rows badly misaligned, for what "agrees" means in this picture.
  const auto worst = std::max_element(coarse.begin(), coarse.end(),
                                      [](const Fit& a, const Fit& b) { return a.mean < b.mean; });
  const double misaligned = fit_at(before, after, std::clamp(worst->shift * f, -back, reach)).share;
  if (best.share > kNoMatch || best.share > 0.5 * misaligned) {
    result.kind = GridShift::Kind::mismatch;
    return result;
  }

  const int apart = std::max(2, row / 4);
  for (const Fit& other : fits) {
    if (std::abs(other.shift - best.shift) < apart) continue;
    result.runner_up = std::min(result.runner_up, other.share);
    if (other.share <= 2 * best.share + kEvidence) result.candidates.push_back(other.shift);
  }
  if (result.candidates.empty()) {
    result.kind = GridShift::Kind::clear;
    return result;
  }
  result.candidates.push_back(best.shift);
  std::sort(result.candidates.begin(), result.candidates.end());
  result.kind = GridShift::Kind::ambiguous;
  return result;
}

std::optional<double> measure_row_pitch(const BgrImage& area, double calibrated) {
  calibrated = std::fabs(calibrated);
  if (area.empty() || area.type() != CV_8UC3 || !std::isfinite(calibrated) || calibrated < 4 ||
      area.rows < 1.75 * calibrated)
    return std::nullopt;
  // The picture against itself moved up by s: the mean difference, which dips
  // where the rows repeat.
  const int highest = area.rows - static_cast<int>(std::ceil(calibrated / 2));
  std::vector<double> mean(static_cast<std::size_t>(highest) + 2, -1);
  auto at = [&](int s) {
    if (s < 1 || s > highest) return -1.0;
    double& m = mean[static_cast<std::size_t>(s)];
    if (m < 0) m = cv::mean(difference(area, area, s))[0];
    return m;
  };
  auto lowest_in = [&](int from, int to) {
    int best = -1;
    for (int s = std::max(1, from); s <= std::min(highest, to); ++s) {
      if (best < 0 || at(s) < at(best)) best = s;
    }
    return best;
  };
  const int one = lowest_in(static_cast<int>(std::floor(0.7 * calibrated)), static_cast<int>(std::ceil(1.3 * calibrated)));
  if (one < 0) return std::nullopt;
  // A repeat is a dip well below the picture misaligned by half a row, and
  // not at the edge of the range searched (no repeat there at all).
  const double misaligned = at(std::clamp(one / 2, 1, highest));
  if (!(at(one) < 0.7 * misaligned) || one == static_cast<int>(std::floor(0.7 * calibrated)) ||
      one == static_cast<int>(std::ceil(1.3 * calibrated)))
    return std::nullopt;
  // On as many rows as the picture holds: the error of one row's estimate
  // shrinks with the count.
  int rows = 1, span = one;
  for (int k = 2; k * one + k <= highest; ++k) {
    const int s = lowest_in(k * one - k, k * one + k);
    if (s < 0 || !(at(s) < 0.7 * misaligned)) break;
    rows = k;
    span = s;
  }
  // Between whole pixels: the parabola through the dip and its neighbours.
  double fraction = 0;
  const double left = at(span - 1), here = at(span), right = at(span + 1);
  if (left >= 0 && right >= 0 && left + right - 2 * here > 0)
    fraction = std::clamp((left - right) / (2 * (left + right - 2 * here)), -0.5, 0.5);
  return (span + fraction) / rows;
}

GridShift measure_grid_shift(const BgrImage& before, const BgrImage& after, const ScreenRect& area, double pitch) {
  if (before.size() != after.size()) return {};
  const long long x0 = area.left, y0 = area.top;
  return measure_grid_shift(clamped_cut(before, y0, y0 + area.height, x0, x0 + area.width),
                            clamped_cut(after, y0, y0 + area.height, x0, x0 + area.width), pitch);
}

}  // namespace veltrane
