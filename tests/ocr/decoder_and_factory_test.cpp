#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ocr/ocr_engine.hpp"
#include "ocr/recognizer_output.hpp"

namespace veltrane {
namespace {

// Scores [1, classes, 1, steps] with the best class per step given.
cv::Mat scores_for(const std::vector<int>& best, int classes) {
  const int dims[] = {1, classes, 1, static_cast<int>(best.size())};
  cv::Mat m(4, dims, CV_32F, cv::Scalar(0.01f));
  float* p = m.ptr<float>();
  for (std::size_t t = 0; t < best.size(); ++t) p[best[t] * best.size() + t] = 0.9f;
  return m;
}

TEST(CtcDecoder, DropsBlanksAndRepeatsAndMapsTheLastClassToASpace) {
  const CtcDecoder decoder({"攻", "击", "力", "+", "5"});  // classes 1..5, 6 = space
  struct Case {
    std::vector<int> best;
    std::string text;
  };
  const Case cases[] = {
      {{0, 1, 1, 2, 0, 3, 3, 0}, "攻击力"},
      {{5, 0, 5}, "55"},               // a blank separates a doubled character
      {{5, 5, 5}, "5"},                // a repeat without blank is one character
      {{6, 1, 6, 6, 4, 5, 6}, "攻 +5"},  // spaces inside kept, at the ends trimmed
      {{0, 0, 0}, ""},
      {{6, 0, 6}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decoder.decode(scores_for(c.best, 7)), c.text);
}

TEST(CtcDecoder, RefusesScoresForAnotherDictionary) {
  const CtcDecoder decoder({"a", "b"});
  EXPECT_THROW(decoder.decode(scores_for({1, 2}, 5)), std::runtime_error);
}

class OcrFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veltrane-ocr-factory-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string failure() {
    try {
      make_ocr_engine(dir_);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no failure)";
  }
  std::filesystem::path dir_;
};

TEST_F(OcrFactory, NamesTheMissingFolderOrFile) {
  std::filesystem::remove_all(dir_);
  EXPECT_NE(failure().find(dir_.string()), std::string::npos);

  std::filesystem::create_directories(dir_);
  EXPECT_NE(failure().find(kOcrDictionaryFile), std::string::npos);

  write(kOcrDictionaryFile, "攻\n击");
  EXPECT_NE(failure().find(kOcrModelFile), std::string::npos);
}

TEST_F(OcrFactory, AnUnreadableModelIsAFailureNamingIt) {
  write(kOcrDictionaryFile, "攻\n击");
  write(kOcrModelFile, "not a model");
  const std::string message = failure();
  EXPECT_NE(message.find(kOcrModelFile), std::string::npos) << message;
}

TEST(OcrModelDir, DefaultsToAModelsFolderNearTheProgram) {
  EXPECT_EQ(default_ocr_model_dir().filename(), "models");
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

TEST(StripLeadingMarks, DropsIconReadingsButKeepsValuesAndText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"■暴击率提升", "暴击率提升"}, {"●主能力提升", "主能力提升"}, {"·敏捷提升", "敏捷提升"},
      {"》意志提升", "意志提升"},     {"▶ 攻击力提升", "攻击力提升"}, {"◆•  智识提升", "智识提升"},
      {"+15%", "+15%"},              {"-3", "-3"},                  {"＋12.5%", "＋12.5%"},
      {"等级3", "等级3"},            {"HP提升", "HP提升"},          {"3级", "3级"},
      {"■", ""},                     {"", ""},                      {"攻击■力", "攻击■力"},
      {"O攻击力提升", "攻击力提升"}, {"o 电磁伤害提升", "电磁伤害提升"}, {"■O寒冷伤害提升", "寒冷伤害提升"},
      {"OK", "OK"},                  {"O", "O"},                    {"Oo提升", "Oo提升"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_leading_marks(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltrane
