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
  for (const auto& c : cases) {
    EXPECT_EQ(decoder.decode(scores_for(c.best, 7)), c.text);
    // The same scores step by step ([1, steps, classes], ONNX Runtime's layout).
    const cv::Mat steps = scores_for(c.best, 7).reshape(1, 7).t();
    EXPECT_EQ(decoder.decode_steps(steps.ptr<float>(), c.best.size(), 7), c.text);
  }
}

TEST(CtcDecoder, RefusesScoresForAnotherDictionary) {
  const CtcDecoder decoder({"a", "b"});
  EXPECT_THROW(decoder.decode(scores_for({1, 2}, 5)), std::runtime_error);
  const std::vector<float> steps(2 * 5, 0.1f);
  EXPECT_THROW(decoder.decode_steps(steps.data(), 2, 5), std::runtime_error);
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
  std::string failure(const OcrOptions& options = runtime_of_the_build()) {
    try {
      make_ocr_engine(dir_, options);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no failure)";
  }
  static OcrOptions runtime_of_the_build() {
    OcrOptions options;
    options.runtime_library = VELTRANE_TEST_RUNTIME;
    return options;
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

// The runtime library, where it cannot serve, is named in the message.
TEST_F(OcrFactory, NamesARuntimeLibraryThatCannotServe) {
  write(kOcrDictionaryFile, "攻\n击");
  write(kOcrModelFile, "not a model");
  write("not-a-library.so", "text");
  struct Case {
    const char* what;
    std::filesystem::path library;
  };
  const Case cases[] = {
      {"missing", dir_ / "missing" / kOcrRuntimeFile},
      {"not a library", dir_ / "not-a-library.so"},
      {"a library without the runtime's entry point", "/lib/x86_64-linux-gnu/libm.so.6"},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.library) && std::string(c.what) != "missing") continue;
    OcrOptions options;
    options.runtime_library = c.library;
    EXPECT_NE(failure(options).find(c.library.string()), std::string::npos) << c.what << ": " << failure(options);
  }
}

TEST(OcrRuntimeLibrary, LiesBesideTheModelFolder) {
  const auto lib = std::filesystem::path("app") / kOcrRuntimeFile;
  EXPECT_EQ(ocr_runtime_library("app/models"), lib);
  EXPECT_EQ(ocr_runtime_library("app/models/"), lib);
  EXPECT_EQ(ocr_runtime_library("app/./models"), lib);
  OcrOptions options;
  options.runtime_library = "elsewhere/lib.so";
  EXPECT_EQ(ocr_runtime_library("app/models", options), "elsewhere/lib.so");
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
      {"0智識提升", "智識提升"},     {"０ 攻击力提升", "攻击力提升"}, {"0级", "0级"},
      {"0", "0"},                    {"+0.5%", "+0.5%"},            {"+", ""},
      {"■ -", ""},                   {"+等级2", "+等级2"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_leading_marks(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace veltrane
