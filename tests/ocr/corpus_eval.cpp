#include "tests/ocr/corpus_eval.hpp"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "gamewindow/pixels.hpp"
#include "util/utf8.hpp"

namespace veltrane::ocrtest {

Corpus load_corpus(const std::filesystem::path& dir) {
  std::ifstream in(dir / "corpus.json", std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (dir / "corpus.json").string());
  const auto data = nlohmann::json::parse(in);
  Corpus corpus;
  corpus.dir = dir;
  for (const auto& w : data.at("weapons")) {
    WeaponRecord record;
    record.name = w.at(0).get<std::string>();
    record.stars = "";
    record.attr1 = w.at(1).get<std::string>();
    record.attr2 = w.at(2).get<std::string>();
    record.attr3 = w.at(3).get<std::string>();
    corpus.weapons.push_back(std::move(record));
  }
  for (const auto& p : data.at("panels")) {
    corpus.panels.push_back({p.at("file").get<std::string>(), p.at("lines").get<std::vector<std::string>>(),
                             p.at("traits").get<std::vector<std::string>>()});
  }
  return corpus;
}

namespace {

BgrImage read_capture(const Corpus& corpus, const CorpusPanel& panel) {
  const auto path = corpus.dir / panel.file;
  const cv::Mat capture = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (capture.empty()) throw std::runtime_error("cannot read " + path.string());
  return capture;
}

OcrRegion whole(const BgrImage& capture) {
  return OcrRegion{0, 0, static_cast<double>(capture.cols), static_cast<double>(capture.rows)};
}

}  // namespace

GreyImage prepared_grey_panel(const Corpus& corpus, const CorpusPanel& panel) {
  const BgrImage capture = read_capture(corpus, panel);
  return prepare_panel_grey(capture, whole(capture));
}

BgrImage prepared_panel(const Corpus& corpus, const CorpusPanel& panel) {
  const BgrImage capture = read_capture(corpus, panel);
  return prepare_panel(capture, whole(capture));
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "，";
    out += lines[i];
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

PanelScore score_panel(const Corpus& corpus, const CorpusPanel& panel, const std::vector<std::string>& ocr_lines,
                       const TextNormalizer& normalizer, const TextConverter& converter) {
  PanelScore score;
  const std::string truth = join_lines(panel.lines);
  const std::string read = join_lines(ocr_lines);
  const auto truth_cp = decode_utf8_or_throw(converter.convert(truth));
  score.chars = truth_cp.size();
  score.errors = edit_distance(truth_cp, decode_utf8_or_throw(converter.convert(read)));
  for (const auto& weapon : corpus.weapons) {
    const bool want = check_all_attributes(weapon, truth, normalizer);
    const bool got = check_all_attributes(weapon, read, normalizer);
    ++score.decisions;
    if (want == got) {
      ++score.agreeing;
    } else {
      score.disagreements.push_back(*weapon.name + (want ? ": fits by the true text, not by the OCR text"
                                                         : ": fits by the OCR text, not by the true text"));
    }
  }
  return score;
}

}  // namespace veltrane::ocrtest
