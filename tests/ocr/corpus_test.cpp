// The engine on rendered game-like panels: every lock decision taken on the
// OCR text must be the one taken on the true text, and the character accuracy
// must not fall below the floor.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ocr/ocr_engine.hpp"
#include "tests/ocr/corpus_eval.hpp"

namespace veltrane {
namespace {

// Just under what the engine reaches on this corpus; a regression fails.
constexpr double kCharacterAccuracyFloor = 0.995;

class OcrEngineOnPanels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = make_ocr_engine(VELTRANE_TEST_MODEL_DIR).release(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  static PpOcrEngine* engine_;
};
PpOcrEngine* OcrEngineOnPanels::engine_ = nullptr;

TEST_F(OcrEngineOnPanels, LockDecisionsAgreeWithTheTrueTextAndAccuracyHoldsItsFloor) {
  const auto corpus = ocrtest::load_corpus(VELTRANE_TEST_CORPUS_DIR);
  ASSERT_FALSE(corpus.panels.empty());
  TextNormalizer normalizer(TextConverter::create());
  const auto converter = TextConverter::create();
  std::size_t chars = 0, errors = 0, decisions = 0, agreeing = 0;
  for (const auto& panel : corpus.panels) {
    const auto read = ocrtest::texts_of(engine_->recognize_grey(ocrtest::prepared_grey_panel(corpus, panel)));
    const auto score = ocrtest::score_panel(corpus, panel, read, normalizer, *converter);
    chars += score.chars;
    errors += score.errors;
    decisions += score.decisions;
    agreeing += score.agreeing;
    std::string traits;
    for (const auto& t : panel.traits) traits += " " + t;
    for (const auto& d : score.disagreements)
      ADD_FAILURE() << panel.file << " (" << traits << " ): " << d << "\n  true: " << ocrtest::join_lines(panel.lines)
                    << "\n  read: " << ocrtest::join_lines(read);
    if (score.errors)
      std::printf("%s (%s ): %zu errors\n  true: %s\n  read: %s\n", panel.file.c_str(), traits.c_str(), score.errors,
                  ocrtest::join_lines(panel.lines).c_str(), ocrtest::join_lines(read).c_str());
  }
  const double accuracy = 1.0 - static_cast<double>(errors) / static_cast<double>(chars);
  std::printf("%zu panels: character accuracy %.4f (%zu errors in %zu), decisions %zu of %zu agree\n",
              corpus.panels.size(), accuracy, errors, chars, agreeing, decisions);
  EXPECT_GE(accuracy, kCharacterAccuracyFloor);
  EXPECT_EQ(agreeing, decisions);
}

// A second reading of the same panels takes every segment from the cache and
// gives the very texts of the first.
TEST_F(OcrEngineOnPanels, PanelsReadBeforeGiveTheSameTextsFromTheCache) {
  const auto corpus = ocrtest::load_corpus(VELTRANE_TEST_CORPUS_DIR);
  std::vector<BgrImage> panels;
  for (std::size_t i = 0; i < corpus.panels.size() && i < 8; ++i)
    panels.push_back(ocrtest::prepared_panel(corpus, corpus.panels[i]));
  engine_->clear_cache();
  std::vector<std::vector<std::string>> first;
  for (const auto& panel : panels) first.push_back(ocrtest::texts_of(engine_->recognize(panel)));
  const auto before = engine_->cache_stats();
  for (std::size_t i = 0; i < panels.size(); ++i)
    EXPECT_EQ(ocrtest::texts_of(engine_->recognize(panels[i])), first[i]) << corpus.panels[i].file;
  const auto after = engine_->cache_stats();
  EXPECT_GT(after.lookups, before.lookups);
  EXPECT_EQ(after.hits - before.hits, after.lookups - before.lookups);
}

// The panel in grey, as the scan hands it over, and the same panel in three
// channels read alike.
TEST_F(OcrEngineOnPanels, GreyAndThreeChannelPanelsGiveTheSameLines) {
  const auto corpus = ocrtest::load_corpus(VELTRANE_TEST_CORPUS_DIR);
  ASSERT_FALSE(corpus.panels.empty());
  for (std::size_t i = 0; i < corpus.panels.size() && i < 8; ++i) {
    engine_->clear_cache();
    const auto grey = ocrtest::texts_of(engine_->recognize_grey(ocrtest::prepared_grey_panel(corpus, corpus.panels[i])));
    engine_->clear_cache();
    const auto colour = ocrtest::texts_of(engine_->recognize(ocrtest::prepared_panel(corpus, corpus.panels[i])));
    EXPECT_FALSE(grey.empty()) << corpus.panels[i].file;
    EXPECT_EQ(grey, colour) << corpus.panels[i].file;
  }
}

TEST_F(OcrEngineOnPanels, BlankOrEmptyImagesGiveNoLines) {
  EXPECT_TRUE(engine_->recognize(BgrImage()).empty());
  EXPECT_TRUE(engine_->recognize(BgrImage(90, 300, CV_8UC3, cv::Scalar(35, 35, 35))).empty());
}

TEST_F(OcrEngineOnPanels, AnImageOfAnotherKindIsAFailure) {
  EXPECT_THROW(engine_->recognize(cv::Mat(20, 20, CV_32FC3, cv::Scalar(0))), std::runtime_error);
  EXPECT_THROW(engine_->recognize_grey(cv::Mat(20, 20, CV_8UC3, cv::Scalar(0))), std::runtime_error);
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// A real model with a dictionary of the wrong length is refused when the
// engine is made, not at the first panel.
TEST(OcrFactoryWithModels, RefusesADictionaryThatDoesNotFitTheModel) {
  const std::filesystem::path models = VELTRANE_TEST_MODEL_DIR;
  const auto dir = std::filesystem::temp_directory_path() / "veltrane-ocr-short-dictionary";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A copy, not a link: Windows allows symbolic links only in Developer Mode.
  std::filesystem::copy_file(models / kOcrModelFile, dir / kOcrModelFile);
  std::ofstream(dir / kOcrDictionaryFile, std::ios::binary) << "攻\n击\n力";
  OcrOptions options;
  options.runtime_library = ocr_runtime_library(models);
  try {
    make_ocr_engine(dir, options);
    ADD_FAILURE() << "made an engine with a 3-entry dictionary";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("字典"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrane
