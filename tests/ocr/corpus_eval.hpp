#pragma once
// The rendered panel corpus (made by make_corpus.py) and how OCR output is
// scored against its true text: character accuracy and lock decisions.
#include <filesystem>
#include <string>
#include <vector>

#include "ocr/ocr_port.hpp"
#include "recognition/matcher.hpp"

namespace veltrane::ocrtest {

struct CorpusPanel {
  std::string file;
  std::vector<std::string> lines;  // true texts in reading order
  std::vector<std::string> traits;
};

struct Corpus {
  std::filesystem::path dir;
  std::vector<WeaponRecord> weapons;
  std::vector<CorpusPanel> panels;
};

Corpus load_corpus(const std::filesystem::path& dir);

// The panel as the scan hands it to the engine: read and put through
// prepare_panel_grey over the whole picture.
GreyImage prepared_grey_panel(const Corpus& corpus, const CorpusPanel& panel);
// The same through prepare_panel, in three channels.
BgrImage prepared_panel(const Corpus& corpus, const CorpusPanel& panel);

// Lines joined by "，", as the scan joins them.
std::string join_lines(const std::vector<std::string>& lines);
std::vector<std::string> texts_of(const std::vector<OcrLine>& lines);

// Levenshtein distance on code points.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

struct PanelScore {
  // Both joined texts are compared after the traditional-to-simplified
  // conversion that the matcher applies too, so a character read in its
  // other script form is no error.
  std::size_t chars = 0;   // code points of the true joined text
  std::size_t errors = 0;  // edit distance of the OCR joined text to it
  std::size_t decisions = 0;
  std::size_t agreeing = 0;
  std::vector<std::string> disagreements;  // "weapon: truth fits / OCR does not"
};

PanelScore score_panel(const Corpus& corpus, const CorpusPanel& panel, const std::vector<std::string>& ocr_lines,
                       const TextNormalizer& normalizer, const TextConverter& converter);

}  // namespace veltrane::ocrtest
